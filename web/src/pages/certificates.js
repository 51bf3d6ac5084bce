// School certificates: staff ask for one for a student; the secretariat sees the pending
// requests arrive, prints the certificate on A4 and marks the request done.

import { useState } from 'preact/hooks';
import * as api from '../api.js';
import { html, useLoad, Async, PageTitle, TableBox, Empty, Busy, FieldError, useAction, toast, Status, Tabs, Stat } from '../ui.js';
import { todayIso, formatDate, fullName } from '../format.js';
import { loadClasses, levelsOf } from '../classes_data.js';
import { navigate } from '../router.js';
import { useLive, refresh } from '../live.js';
import { usePrint, PrintArea } from '../print.js';
import { useSchool, PrintHeading } from '../school.js';
import { ROLE_LABELS } from '../roles.js';

const STATUS = {
  pending: { kind: 'pending', text: 'في الانتظار' },
  completed: { kind: 'done', text: 'أُنجزت' },
};

export function mayAsk(session) {
  return session.role !== 'supervisor' || session.can_send_cert_requests !== false;
}

function mayComplete(session) {
  if (session.role === 'secretariat') return session.can_complete_cert_requests !== false;
  return session.role === 'admin' || session.role === 'user';
}

function RequestForm({ session, onSaved }) {
  const classes = useLoad(loadClasses);
  const [classe, setClasse] = useState('');
  const [studentId, setStudentId] = useState('');
  const [notes, setNotes] = useState('');
  const students = useLoad(() => (classe ? api.get('/api/students', { classe }) : Promise.resolve([])), [classe]);
  const send = useAction(async () => {
    const student = (students.data || []).find((s) => String(s.ideleve) === studentId);
    if (!student) throw new Error('اختر القسم ثم التلميذ.');
    await api.post('/api/certificates/requests/create', {
      student_id: String(student.ideleve), student_name: fullName(student.nom, student.prenom),
      class_name: classe, birth_date: student.birth_date || '', notes: notes.trim(),
      // The server writes who the other roles are from their sign-in; the office says it here.
      requester: ROLE_LABELS[session.role] || '',
    });
    toast(`تم إرسال طلب شهادة ${fullName(student.nom, student.prenom)} إلى الأمانة`);
    setStudentId('');
    setNotes('');
    onSaved();
  });
  return html`<form class="card grid-form" aria-labelledby="cert-ask-title" onSubmit=${(e) => { e.preventDefault(); send.run(); }}>
    <h2 class="wide" id="cert-ask-title">طلب شهادة مدرسية لتلميذ</h2>
    <div class="field"><label for="cert-class">القسم</label>
      <${Async} state=${classes}>${(list) => html`<select id="cert-class" value=${classe} onChange=${(e) => { setClasse(e.target.value); setStudentId(''); }}>
        <option value="">— اختر القسم —</option>
        ${levelsOf(list).map((level) => html`<optgroup label=${level} key=${level}>
          ${list.filter((c) => c.niveau === level).map((c) => html`<option value=${c.classe} key=${c.classe}>${c.classe}</option>`)}
        </optgroup>`)}
      </select>`}</${Async}></div>
    <div class="field"><label for="cert-student">التلميذ(ة)</label>
      <${Async} state=${students}>${(list) => html`<select id="cert-student" value=${studentId} disabled=${!classe} onChange=${(e) => setStudentId(e.target.value)}>
        <option value="">${classe ? '— اختر التلميذ —' : 'اختر القسم أولاً'}</option>
        ${list.filter((s) => !s.is_struck_off).map((s) => html`<option value=${String(s.ideleve)} key=${s.ideleve}>${fullName(s.nom, s.prenom)}</option>`)}
      </select>`}</${Async}></div>
    <div class="field grow"><label for="cert-notes">ملاحظة (الغرض من الشهادة…)</label>
      <input id="cert-notes" value=${notes} onInput=${(e) => setNotes(e.target.value)} /></div>
    <div class="form-end wide"><${FieldError} error=${send.error} /><${Busy} busy=${send.busy} label="إرسال الطلب" busyLabel="جارٍ الإرسال…" /></div>
  </form>`;
}

function Certificate({ request, school }) {
  const s = school || {};
  return html`<article class="sheet-a4 letter certificate">
    <${PrintHeading} school=${school} title="شهادة مدرسية" />
    <p class="letter-text">يشهد مدير(ة) ${s.name || 'المؤسسة'} أن التلميذ(ة):</p>
    <table class="letter-facts">
      <tbody>
        <tr><th scope="row">الاسم واللقب</th><td>${request.student_name}</td></tr>
        <tr><th scope="row">تاريخ الميلاد</th><td>${request.birth_date ? formatDate(request.birth_date) : '……………'}</td></tr>
        <tr><th scope="row">القسم</th><td><bdi>${request.class_name}</bdi></td></tr>
      </tbody>
    </table>
    <p class="letter-text">مسجل(ة) بمؤسستنا ويزاول(تزاول) دراسته(ها) بصفة منتظمة خلال السنة الدراسية <bdi>${s.academic_year || ''}</bdi>.</p>
    <p class="letter-text">سُلّمت هذه الشهادة بطلب من المعني(ة) لاستعمالها في حدود ما يسمح به القانون.</p>
    <div class="letter-sign">
      <p>${s.commune || ''} في: ${formatDate(todayIso())}</p>
      <p>المدير(ة)</p>
    </div>
  </article>`;
}

export function CertificatesPage({ params, session }) {
  const tab = params.tab === 'completed' || params.tab === 'all' ? params.tab : 'pending';
  const list = useLoad(() => api.get('/api/certificates/requests', { status: tab === 'all' ? 'all' : tab }), [tab]);
  const counts = useLive('certificates', () => list.reload());
  const school = useSchool();
  const printing = usePrint();
  const canComplete = mayComplete(session);
  const write = useAction(async (path, body, message) => {
    await api.post(path, body);
    toast(message);
    list.reload();
    refresh('certificates');
  });
  const complete = (r) => write.run('/api/certificates/requests/update-status', { id: r.id, status: 'completed' }, `تم إنجاز شهادة ${r.student_name}`);
  const reopen = (r) => write.run('/api/certificates/requests/update-status', { id: r.id, status: 'pending' }, `أعيد طلب ${r.student_name} إلى الانتظار`);
  const remove = (r) => {
    if (window.confirm(`حذف طلب شهادة ${r.student_name}؟`)) write.run('/api/certificates/requests/delete', { id: r.id }, 'تم حذف الطلب');
  };
  const reload = () => { list.reload(); refresh('certificates'); };
  return html`<section class="page">
    <${PageTitle}>طلبات الشهادات المدرسية</${PageTitle}>
    ${counts && html`<div class="stats small">
      <${Stat} label="في الانتظار" value=${counts.pending} kind="pending" />
      <${Stat} label="أُنجزت" value=${counts.completed} kind="done" />
      <${Stat} label="كل الطلبات" value=${counts.total} />
    </div>`}
    ${mayAsk(session) ? html`<${RequestForm} session=${session} onSaved=${reload} />`
      : html`<p class="notice">حسابك لا يسمح بطلب الشهادات المدرسية.</p>`}
    <${Tabs} label="حالة الطلبات" current=${tab} onSelect=${(id) => navigate('certificates', { tab: id }, { replace: true })}
      tabs=${[{ id: 'pending', title: 'في الانتظار' }, { id: 'completed', title: 'المنجزة' }, { id: 'all', title: 'الكل' }]} />
    <div role="tabpanel" aria-labelledby=${`tab-${tab}`}>
      <${FieldError} error=${write.error} />
      <${Async} state=${list}>${(rows) => (rows.length === 0
        ? html`<${Empty} text=${tab === 'pending' ? 'لا توجد طلبات في الانتظار' : 'لا توجد طلبات'} />`
        : html`<${TableBox} label="طلبات الشهادات"><table class="list">
          <thead><tr><th scope="col">التلميذ</th><th scope="col">القسم</th><th scope="col">تاريخ الميلاد</th><th scope="col">تاريخ الطلب</th>
            <th scope="col">صاحب الطلب</th><th scope="col">ملاحظة</th><th scope="col">الحالة</th><th scope="col">إجراءات</th></tr></thead>
          <tbody>${rows.map((r) => {
            const known = STATUS[r.status] || { kind: 'neutral', text: r.status };
            return html`<tr key=${r.id} data-id=${r.id}>
              <td>${r.student_name}</td><td><bdi>${r.class_name}</bdi></td><td>${formatDate(r.birth_date)}</td>
              <td><bdi>${formatDate(r.request_date)} ${String(r.request_date).slice(11, 16)}</bdi></td>
              <td>${r.requester}</td><td>${r.notes}</td>
              <td><${Status} kind=${known.kind}>${known.text}</${Status}>${r.status === 'completed' && html`<br /><small class="muted">${r.completed_by} — <bdi>${formatDate(r.completed_date)}</bdi></small>`}</td>
              <td><div class="actions">
                ${canComplete && html`<button type="button" class="secondary" onClick=${() => printing.print([r])}
                  aria-label=${`طباعة شهادة ${r.student_name}`}>طباعة الشهادة</button>`}
                ${canComplete && r.status !== 'completed' && html`<button type="button" class="primary" disabled=${write.busy}
                  onClick=${() => complete(r)} aria-label=${`تم إنجاز شهادة ${r.student_name}`}>تم الإنجاز</button>`}
                ${canComplete && r.status === 'completed' && html`<button type="button" class="secondary" disabled=${write.busy}
                  onClick=${() => reopen(r)}>إعادة إلى الانتظار</button>`}
                ${session.role === 'admin' && html`<button type="button" class="danger" disabled=${write.busy} onClick=${() => remove(r)}>حذف</button>`}
              </div></td>
            </tr>`;
          })}</tbody>
        </table></${TableBox}>`)}</${Async}>
      ${printing.job && html`<${PrintArea}>${printing.job.items.map((r) => html`<${Certificate} key=${r.id} request=${r} school=${school} />`)}</${PrintArea}>`}
    </div>
  </section>`;
}
