// Sign-in: a password or PIN, and a user name for those who have one.

import { useEffect, useState } from 'preact/hooks';
import * as api from '../api.js';
import { html, useAction, Busy, FieldError } from '../ui.js';

export function LoginPage({ onDone }) {
  const [password, setPassword] = useState('');
  const [username, setUsername] = useState('');
  const [version, setVersion] = useState('');
  const [notice] = useState(() => api.takeLoginNotice());
  useEffect(() => {
    document.title = 'تسجيل الدخول — Varenda';
    api.get('/api/version').then((v) => setVersion(v.version || ''), () => {});
  }, []);
  const signIn = useAction(async () => {
    await api.login(password, username.trim());
    onDone();
  });
  const submit = (event) => {
    event.preventDefault();
    if (!password) return;
    signIn.run();
  };
  return html`<main class="login" id="main">
    <form class="card login-card" onSubmit=${submit} aria-describedby=${signIn.error ? 'login-error' : undefined}>
      <h1>لوحة متابعة المؤسسة</h1>
      ${notice && html`<p class="notice" role="status">${notice}</p>`}
      <div class="field">
        <label for="password">كلمة المرور أو الرمز السري</label>
        <input id="password" name="password" type="password" autocomplete="current-password" required
          value=${password} onInput=${(e) => setPassword(e.target.value)} dir="ltr"
          aria-invalid=${signIn.error ? 'true' : 'false'} aria-describedby=${signIn.error ? 'login-error' : undefined} />
      </div>
      <div class="field">
        <label for="username">اسم المستخدم (اختياري)</label>
        <input id="username" name="username" type="text" autocomplete="username" dir="ltr"
          value=${username} onInput=${(e) => setUsername(e.target.value)} />
      </div>
      <${FieldError} error=${signIn.error} id="login-error" />
      <${Busy} busy=${signIn.busy} label="دخول" busyLabel="جارٍ التحقق…" />
      ${version && html`<p class="version">الإصدار <bdi dir="ltr">${version}</bdi></p>`}
    </form>
  </main>`;
}
