// The dashboard's entry: shows the server version and logs in.
(function () {
  'use strict';

  const versionLabel = document.getElementById('version');
  const form = document.getElementById('login-form');
  const message = document.getElementById('message');

  fetch('/api/version')
    .then((answer) => answer.json())
    .then((body) => { versionLabel.textContent = body.version || '?'; })
    .catch(() => { versionLabel.textContent = '?'; });

  form.addEventListener('submit', (event) => {
    event.preventDefault();
    message.textContent = '';
    const body = {
      username: form.username.value.trim(),
      password: form.password.value,
    };
    fetch('/api/login', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    })
      .then((answer) => answer.json().then((json) => ({ ok: answer.ok, json })))
      .then(({ ok, json }) => {
        if (!ok) {
          message.textContent = json.error || 'تعذر تسجيل الدخول';
          return;
        }
        sessionStorage.setItem('token', json.token);
        sessionStorage.setItem('role', json.role);
        message.textContent = 'تم تسجيل الدخول (' + json.role + ')';
      })
      .catch(() => { message.textContent = 'تعذر الاتصال بالسيرفر'; });
  });
})();
