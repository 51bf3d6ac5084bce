// Chat and mail between the roles, in the browser: the channel rules hold when sending, a direct
// message with a file reaches the director unread and its file downloads through the API, and a
// mail to every teacher reaches each of them with its attachment.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { startServer, launchBrowser, newPage, login } from './harness.mjs';
import { accounts, teacherPin } from './people.mjs';

let server;
let browser;
let people;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  people = await accounts(server);
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

async function signedIn(password, options) {
  const page = await newPage(browser, options);
  await login(page, server, password);
  return page;
}

async function downloaded(page, click) {
  const [download] = await Promise.all([page.waitForEvent('download'), click()]);
  return { name: download.suggestedFilename(), text: await readFile(await download.path(), 'utf8') };
}

test('a teacher is refused the office channel with the server\'s reason, and keeps the text', async () => {
  const teacher = await signedIn(teacherPin(people.teachers[0]), { width: 390, height: 844 });
  try {
    await teacher.goto(`${server.url}/#/chat`);
    // The list is drawn once the contacts have come back.
    await teacher.locator('.chat-list a[data-target="channel_general"]').waitFor();
    const channels = await teacher.locator('.chat-list a[data-target^="channel_"]').evaluateAll((as) => as.map((a) => a.dataset.target));
    assert.deepEqual(channels, ['channel_general', 'channel_teachers']);
    await teacher.goto(`${server.url}/#/chat?target=channel_admin`);
    await teacher.getByLabel('نص الرسالة').fill('هل يمكن تأجيل المجلس؟');
    await teacher.getByRole('button', { name: 'إرسال' }).click();
    await teacher.locator('#chat-error', { hasText: 'Forbidden: You do not have access to this channel' }).waitFor();
    assert.equal(await teacher.getByLabel('نص الرسالة').inputValue(), 'هل يمكن تأجيل المجلس؟');
    assert.deepEqual(teacher.errors, []);
  } finally {
    await teacher.context().close();
  }
});

test('a supervisor\'s direct message with a file reaches the director unread, who reads it and downloads the file', async () => {
  const account = people.supervisors.find((s) => s.active);
  const who = `${account.prenom} ${account.nom}`;
  const supervisor = await signedIn(account.password, { width: 390, height: 844 });
  const director = await signedIn('vexil');
  try {
    await supervisor.goto(`${server.url}/#/chat`);
    await supervisor.locator('.chat-list a[data-target="admin"]').click();
    await supervisor.getByLabel('نص الرسالة').fill('تقرير الغيابات الأسبوعي مرفق.\nمع التحية');
    await supervisor.locator('.chat-composer input[type="file"]').setInputFiles({ name: 'تقرير الأسبوع.txt', mimeType: 'text/plain', buffer: Buffer.from('غيابات الأسبوع: 12') });
    await supervisor.getByRole('button', { name: 'إرسال' }).click();
    const sent = supervisor.locator('.bubble.self', { hasText: 'تقرير الغيابات الأسبوعي' });
    await sent.waitFor();
    assert.equal(await supervisor.getByLabel('نص الرسالة').inputValue(), '');

    // The director's menu counts it, and the conversation is marked unread.
    const badge = director.locator('nav#menu a', { hasText: 'المحادثة الفورية' }).locator('.menu-badge > [aria-hidden="true"]');
    await badge.waitFor();
    assert.equal(await badge.innerText(), '1');
    await director.goto(`${server.url}/#/chat`);
    const contact = director.locator(`.chat-list a[data-target="sup_${account.id}"]`);
    assert.equal(await contact.locator('.unread > [aria-hidden="true"]').innerText(), '1');
    assert.match(await contact.innerText(), new RegExp(who));
    await contact.click();
    const received = director.locator('.bubble.other', { hasText: 'تقرير الغيابات الأسبوعي' });
    await received.waitFor();
    await contact.locator('.unread').waitFor({ state: 'detached' });
    await badge.waitFor({ state: 'detached' });
    const file = await downloaded(director, () => received.getByRole('button', { name: /تحميل/ }).click());
    assert.deepEqual(file, { name: 'تقرير الأسبوع.txt', text: 'غيابات الأسبوع: 12' });

    // The reply reaches the supervisor's open conversation by the next poll.
    await director.getByLabel('نص الرسالة').fill('شكراً، تم الاطلاع.');
    await director.getByRole('button', { name: 'إرسال' }).click();
    await supervisor.locator('.bubble.other', { hasText: 'شكراً، تم الاطلاع.' }).waitFor();
    assert.deepEqual([...supervisor.errors, ...director.errors], []);
  } finally {
    await supervisor.context().close();
    await director.context().close();
  }
});

test('a mail with an attachment to every teacher reaches three of them, who read it and download the file', async () => {
  const director = await signedIn('vexil');
  try {
    await director.goto(`${server.url}/#/mail`);
    await director.getByRole('button', { name: 'رسالة جديدة' }).click();
    await director.getByLabel('إلى').selectOption('all_teachers');
    await director.getByLabel('الموضوع').fill('استعمال الزمن الجديد');
    await director.getByLabel('الأهمية').selectOption('urgent');
    await director.getByLabel('نص الرسالة').fill('تجدون مرفقاً استعمال الزمن الجديد ابتداءً من الأحد.');
    await director.getByLabel(/مرفق/).setInputFiles({ name: 'استعمال الزمن.csv', mimeType: 'text/csv', buffer: Buffer.from('اليوم,الحصة\nالأحد,1') });
    await director.getByRole('button', { name: 'إرسال الرسالة' }).click();
    const active = people.teachers.filter((t) => t.active).length;
    await director.getByText(`أُرسلت الرسالة إلى ${active} شخصاً (كل الأساتذة)`).waitFor();
    await director.getByRole('tab', { name: 'الصادر' }).click();
    await director.locator('.mail-list li', { hasText: 'استعمال الزمن الجديد' }).first().waitFor();
  } finally {
    await director.context().close();
  }
  for (const account of people.teachers.filter((t) => t.active).slice(0, 3)) {
    const teacher = await signedIn(teacherPin(account), { width: 390, height: 844 });
    try {
      await teacher.goto(`${server.url}/#/mail`);
      const item = teacher.locator('.mail-list li', { hasText: 'استعمال الزمن الجديد' });
      await item.waitFor();
      assert.match(await item.getAttribute('class'), /unread-mail/);
      assert.match(await item.innerText(), /عاجل/);
      await item.getByRole('button').click();
      await teacher.getByText('ابتداءً من الأحد').waitFor();
      const file = await downloaded(teacher, () => teacher.getByRole('button', { name: /تحميل المرفق/ }).click());
      assert.deepEqual(file, { name: 'استعمال الزمن.csv', text: 'اليوم,الحصة\nالأحد,1' });
      await teacher.getByRole('button', { name: 'إغلاق', exact: true }).click();
      await teacher.locator('.mail-list li.unread-mail').waitFor({ state: 'detached' });
      assert.deepEqual(teacher.errors, []);
    } finally {
      await teacher.context().close();
    }
  }
});
