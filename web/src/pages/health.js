// A student's health file: blood group, chronic illness, motor disability, what to do in an
// emergency, the exemption from physical education, and the medical certificates with their
// scans. The director and the counsellor's office read all of it, the rest of the staff what keeps
// the student safe (the server sends nothing more) and no certificate; the director writes it.

import { useState } from 'preact/hooks';
import * as api from '../api.js';
import { html, useLoad, Async, PageTitle, Empty, Busy, FieldError, useAction, toast, Status, DateField, Ltr } from '../ui.js';
import { formatDate, fullName, todayIso } from '../format.js';
import { loadClasses, levelsOf } from '../classes_data.js';
import { navigate } from '../router.js';
import { readFile, base64Blob, FileViewer, MEGABYTE, sizeText } from '../files.js';

const BLOOD_TYPES = ['A+', 'A-', 'B+', 'B-', 'AB+', 'AB-', 'O+', 'O-'];
const TEXTS = ['blood_type', 'chronic_disease_type', 'motor_disability_type', 'medication_location', 'emergency_contact_name',
  'emergency_contact_phone', 'emergency_contact_phone2', 'daily_recommendations', 'emergency_protocol', 'notes'];
// What a certificate may be: a scan as a picture, or a PDF document; the server checks the bytes.
const CERTIFICATE_TYPES = 'application/pdf,image/jpeg,image/png,image/gif,image/webp';
// Files above this are refused here: the request would pass the server's size limit for any
// request, and its own, clearer message about certificates would never be seen.
const LOCAL_LIMIT = 20 * MEGABYTE;

function formOf(medical) {
  const form = Object.fromEntries(TEXTS.map((key) => [key, medical[key] || '']));
  form.has_chronic_disease = Number(medical.has_chronic_disease) === 1;
  form.has_motor_disability = Number(medical.has_motor_disability) === 1;
  return form;
}

// ---- exemption from physical education ----

// The quick edit of the student row writes ten fields at once; it is offered only when the row's
// coded values are ones it writes back unchanged.
const BASIC_CODES = {
  redoublant: ['نعم', 'لا'], iben_kita: ['نعم', 'لا'], habitation: ['خارجي', 'نصف داخلي', 'داخلي'],
};
function basicBody(record, refsport) {
  for (const [key, codes] of Object.entries(BASIC_CODES)) if (!codes.includes(record[key])) return null;
  if (record.date_entre && !/^\d{4}-\d{2}-\d{2}$/.test(record.date_entre)) return null;
  return {
    ideleve: record.ideleve, matricule: record.matricule || '', group: record.group, redoublant: record.redoublant,
    habitation: record.habitation, iben_kita: record.iben_kita, eleve_entre: String(record.eleve_entre) === 'True' ? '1' : '0',
    refsport: refsport ? '1' : '0', date_entre: record.date_entre || '', responsable: record.responsable || '', tel: record.tel || '',
  };
}

// ---- the file ----

function MedicalForm({ medical, record, isAdmin, isOffice, onSaved }) {
  const [form, setForm] = useState(() => formOf(medical));
  const exempt0 = record ? String(record.refsport) === '1' : false;
  const [exempt, setExempt] = useState(exempt0);
  const set = (key, value) => setForm({ ...form, [key]: value });
  const canExempt = isAdmin && record && basicBody(record, exempt) !== null;
  const save = useAction(async () => {
    await api.post('/api/medical/save', {
      ideleve: medical.ideleve, matricule: medical.matricule || '', nom: medical.nom || '', prenom: medical.prenom || '',
      classe: medical.classe || '', ...form,
      has_chronic_disease: form.has_chronic_disease ? 1 : 0, has_motor_disability: form.has_motor_disability ? 1 : 0,
    });
    if (canExempt && exempt !== exempt0) await api.post('/api/students/update-basic', basicBody(record, exempt));
    toast('تم حفظ الملف الصحي');
    onSaved();
  });
  const input = (key, label, extra = {}) => html`<div class=${`field${extra.wide ? ' wide' : ''}`}>
    <label for=${`med-${key}`}>${label}</label>
    ${extra.area ? html`<textarea id=${`med-${key}`} rows="2" value=${form[key]} onInput=${(e) => set(key, e.target.value)}></textarea>`
      : html`<input id=${`med-${key}`} value=${form[key]} dir=${extra.ltr ? 'ltr' : undefined} inputMode=${extra.tel ? 'tel' : undefined}
          onInput=${(e) => set(key, e.target.value)} />`}
  </div>`;
  return html`<form class="card" onSubmit=${(e) => { e.preventDefault(); save.run(); }}>
    <fieldset class="grid-form plain-fieldset" disabled=${!isAdmin}>
      <legend class="sr-only">الملف الصحي</legend>
      ${isOffice && html`<div class="field"><label for="med-blood_type">زمرة الدم</label>
        <select id="med-blood_type" value=${form.blood_type} onChange=${(e) => set('blood_type', e.target.value)}>
          <option value="">غير معروفة</option>
          ${[...BLOOD_TYPES, ...(form.blood_type && !BLOOD_TYPES.includes(form.blood_type) ? [form.blood_type] : [])]
            .map((b) => html`<option value=${b} key=${b}>${b}\u200E</option>`)}
        </select></div>`}
      <label class="check"><input type="checkbox" checked=${exempt} disabled=${!canExempt} onChange=${(e) => setExempt(e.target.checked)} />
        معفى(ة) من التربية البدنية</label>
      <div class="wide health-flag">
        <label class="check"><input type="checkbox" checked=${form.has_chronic_disease} onChange=${(e) => set('has_chronic_disease', e.target.checked)} />
          مرض مزمن</label>
        ${form.has_chronic_disease && input('chronic_disease_type', 'المرض المزمن')}
      </div>
      <div class="wide health-flag">
        <label class="check"><input type="checkbox" checked=${form.has_motor_disability} onChange=${(e) => set('has_motor_disability', e.target.checked)} />
          إعاقة حركية</label>
        ${form.has_motor_disability && input('motor_disability_type', 'نوع الإعاقة')}
      </div>
      ${isOffice && input('medication_location', 'مكان الدواء في المؤسسة')}
      ${input('emergency_contact_name', 'من يُتصل به عند الطوارئ')}
      ${input('emergency_contact_phone', 'هاتف الطوارئ', { ltr: true, tel: true })}
      ${input('emergency_contact_phone2', 'هاتف ثانٍ', { ltr: true, tel: true })}
      ${isOffice && input('daily_recommendations', 'التوصيات اليومية', { area: true, wide: true })}
      ${isOffice && input('emergency_protocol', 'ما يُفعل عند الطوارئ', { area: true, wide: true })}
      ${isOffice && input('notes', 'ملاحظات', { area: true, wide: true })}
    </fieldset>
    ${isAdmin ? html`<div class="form-end">
      <${FieldError} error=${save.error} />
      <${Busy} busy=${save.busy} label="حفظ الملف الصحي" busyLabel="جارٍ الحفظ…" />
    </div>` : html`<p class="muted">للاطلاع فقط: المدير وحده يعدّل الملف الصحي.${isOffice ? '' : ' يظهر هنا ما يلزم لسلامة التلميذ، وبقية الملف عند الإدارة.'}</p>`}
  </form>`;
}

// ---- certificates ----

function CertificateForm({ ideleve, onSaved }) {
  const blank = { date_certif: todayIso(), doctor_name: '', specialty: '', diagnostic: '', duration: '', notes: '' };
  const [form, setForm] = useState(blank);
  const [file, setFile] = useState(null);
  const [fileKey, setFileKey] = useState(0);
  const set = (key, value) => setForm({ ...form, [key]: value });
  const save = useAction(async () => {
    if (!form.doctor_name.trim() && !form.diagnostic.trim() && !file) throw new Error('اكتب اسم الطبيب أو التشخيص، أو أرفق الشهادة.');
    const body = { ideleve, ...form };
    if (file) {
      if (file.size > LOCAL_LIMIT) throw new Error(`الملف كبير جداً (${sizeText(file.size)}). الحد المسموح لملف الشهادة 10 ميغابايت.`);
      if (!CERTIFICATE_TYPES.split(',').includes(file.type)) throw new Error('أرفق الشهادة ملف PDF أو صورة (JPEG أو PNG أو GIF أو WEBP).');
      const read = await readFile(file);
      Object.assign(body, { file_name: read.name, file_type: read.type, file_data: read.data });
    }
    await api.post('/api/medical/certificates/save', body);
    toast('تم حفظ الشهادة الطبية');
    setForm(blank);
    setFile(null);
    setFileKey(fileKey + 1);
    onSaved();
  });
  const input = (key, label) => html`<div class="field"><label for=${`cert-${key}`}>${label}</label>
    <input id=${`cert-${key}`} value=${form[key]} onInput=${(e) => set(key, e.target.value)} /></div>`;
  return html`<form class="card grid-form" aria-labelledby="med-cert-title" onSubmit=${(e) => { e.preventDefault(); save.run(); }}>
    <h3 class="wide" id="med-cert-title">إضافة شهادة طبية</h3>
    <div class="field"><label for="cert-date">تاريخ الشهادة</label><${DateField} id="cert-date" value=${form.date_certif} onChange=${(d) => set('date_certif', d)} /></div>
    ${input('doctor_name', 'الطبيب')}
    ${input('specialty', 'الاختصاص')}
    ${input('diagnostic', 'التشخيص')}
    ${input('duration', 'المدة (الراحة أو الإعفاء)')}
    ${input('notes', 'ملاحظات')}
    <div class="field wide"><label for="cert-file">صورة الشهادة أو ملف PDF (10 ميغابايت على الأكثر)</label>
      <input id="cert-file" key=${fileKey} type="file" accept=${CERTIFICATE_TYPES}
        aria-describedby=${save.error ? 'cert-error' : undefined}
        onChange=${(e) => { setFile(e.target.files[0] || null); save.setError(null); }} />
      ${file && html`<small class="hint"><bdi>${file.name}</bdi> — ${sizeText(file.size)}</small>`}</div>
    <div class="form-end wide"><${FieldError} error=${save.error} id="cert-error" />
      <${Busy} busy=${save.busy} label="حفظ الشهادة" busyLabel="جارٍ الرفع والحفظ…" /></div>
  </form>`;
}

function Certificates({ ideleve, isAdmin }) {
  const list = useLoad(() => api.get('/api/medical/certificates', { ideleve }), [ideleve]);
  const [shown, setShown] = useState(null);
  const open = useAction(async (certificate) => {
    const answer = await api.get('/api/medical/certificates/file', { id: certificate.id });
    setShown({ blob: base64Blob(answer.file_data), name: answer.file_name || 'شهادة' });
  });
  const remove = useAction(async (certificate) => {
    if (!window.confirm(`حذف الشهادة الطبية المؤرخة في ${formatDate(certificate.date_certif)}؟`)) return;
    await api.post('/api/medical/certificates/delete', { id: certificate.id });
    toast('تم حذف الشهادة الطبية');
    list.reload();
  });
  return html`<section class="card stack" aria-labelledby="med-certs-title">
    <h2 id="med-certs-title">الشهادات الطبية</h2>
    <${FieldError} error=${open.error || remove.error} />
    <${Async} state=${list}>${(rows) => (rows.length === 0 ? html`<${Empty} text="لا توجد شهادات طبية لهذا التلميذ" />` : html`
      <div class="table-box" role="region" aria-label="الشهادات الطبية" tabindex="0"><table class="list">
        <thead><tr><th scope="col">التاريخ</th><th scope="col">الطبيب</th><th scope="col">الاختصاص</th><th scope="col">التشخيص</th>
          <th scope="col">المدة</th><th scope="col">ملاحظات</th><th scope="col">الملف</th>${isAdmin && html`<th scope="col">حذف</th>`}</tr></thead>
        <tbody>${rows.map((c) => html`<tr key=${c.id} data-id=${c.id}>
          <td>${formatDate(c.date_certif)}</td><td>${c.doctor_name}</td><td>${c.specialty}</td><td>${c.diagnostic}</td>
          <td>${c.duration}</td><td>${c.notes}</td>
          <td>${c.has_file ? html`<button type="button" class="secondary" disabled=${open.busy} onClick=${() => open.run(c)}>عرض <bdi>${c.file_name}</bdi></button>` : '—'}</td>
          ${isAdmin && html`<td><button type="button" class="danger" disabled=${remove.busy} onClick=${() => remove.run(c)}
            aria-label=${`حذف الشهادة المؤرخة في ${formatDate(c.date_certif)}`}>حذف</button></td>`}
        </tr>`)}</tbody>
      </table></div>`)}</${Async}>
    ${isAdmin && html`<${CertificateForm} ideleve=${ideleve} onSaved=${list.reload} />`}
    ${shown && html`<${FileViewer} file=${shown} onClose=${() => setShown(null)} />`}
  </section>`;
}

function HealthFile({ ideleve, record, isAdmin, isOffice, onRecordChanged }) {
  const medical = useLoad(() => api.get('/api/medical/student', { ideleve }), [ideleve]);
  return html`<${Async} state=${medical} loadingText="جارٍ فتح الملف الصحي…">${(m) => html`
    <div class="card identity">
      <h2>${fullName(m.nom, m.prenom) || `التلميذ رقم ${ideleve}`}</h2>
      <p>القسم: <bdi>${m.classe}</bdi>${m.birth_date ? ` — تاريخ الميلاد: ${formatDate(m.birth_date)}` : ''}${m.matricule ? html` — رقم التسجيل: <${Ltr}>${m.matricule}</${Ltr}>` : ''}</p>
      <p>${m.exists ? html`<${Status} kind="done">ملف صحي محفوظ${m.updated_at ? ` — آخر تعديل ${formatDate(m.updated_at)}` : ''}</${Status}>`
        : html`<${Status} kind="neutral">لا يوجد ملف صحي بعد: المعروض من قاعدة المؤسسة</${Status}>`}</p>
    </div>
    <${MedicalForm} key=${`${m.ideleve}-${m.updated_at || ''}-${record ? record.refsport : ''}`} medical=${m} record=${record} isAdmin=${isAdmin} isOffice=${isOffice}
      onSaved=${() => { medical.reload(); onRecordChanged(); }} />
    ${isOffice && html`<${Certificates} ideleve=${ideleve} isAdmin=${isAdmin} />`}`}</${Async}>`;
}

export function HealthPage({ params, session }) {
  const classes = useLoad(loadClasses);
  const code = params.classe || '';
  const students = useLoad(() => (code ? api.get('/api/students', { classe: code }) : Promise.resolve([])), [code]);
  const ideleve = Number(params.ideleve) || 0;
  const record = (students.data || []).find((s) => s.ideleve === ideleve) || null;
  const choose = (change) => navigate('health', { classe: code, ideleve: params.ideleve, ...change }, { replace: true });
  return html`<section class="page">
    <${PageTitle}>الملف الصحي للتلميذ</${PageTitle}>
    <div class="toolbar card">
      <div class="field"><label for="health-class">القسم</label>
        <${Async} state=${classes}>${(list) => html`<select id="health-class" value=${code} onChange=${(e) => choose({ classe: e.target.value, ideleve: '' })}>
          <option value="">— اختر القسم —</option>
          ${levelsOf(list).map((level) => html`<optgroup label=${level} key=${level}>
            ${list.filter((c) => c.niveau === level).map((c) => html`<option value=${c.classe} key=${c.classe}>${c.classe}</option>`)}
          </optgroup>`)}
        </select>`}</${Async}></div>
      <div class="field grow"><label for="health-student">التلميذ(ة)</label>
        <${Async} state=${students}>${(list) => html`<select id="health-student" value=${ideleve ? String(ideleve) : ''} disabled=${!code}
            onChange=${(e) => choose({ ideleve: e.target.value })}>
          <option value="">${code ? '— اختر التلميذ —' : 'اختر القسم أولاً'}</option>
          ${list.map((s) => html`<option value=${String(s.ideleve)} key=${s.ideleve}>${fullName(s.nom, s.prenom)}${s.malade === 'نعم' ? ' — مرض مزمن' : ''}</option>`)}
        </select>`}</${Async}></div>
    </div>
    ${ideleve > 0 ? html`<${HealthFile} key=${ideleve} ideleve=${ideleve} record=${record} isAdmin=${session.role === 'admin'}
        isOffice=${session.role === 'admin' || session.role === 'user'} onRecordChanged=${students.reload} />`
      : html`<${Empty} text="اختر القسم ثم التلميذ لفتح ملفه الصحي." />`}
  </section>`;
}
