// The formal notices after consecutive days of absence (first and second notice, formal
// warning, striking off), each printable as an A4 letter to the parent.

import { useState } from 'preact/hooks';
import * as api from '../api.js';
import { ExportButton } from '../export_button.js';
import { html, useLoad, Async, PageTitle, TableBox, Empty, Status } from '../ui.js';
import { formatDate, longDate, todayIso } from '../format.js';
import { usePrint, PrintArea } from '../print.js';
import { useSchool, PrintHeading } from '../school.js';

const LEVELS = {
  notice1: { kind: 'pending', text: 'نحيطكم علماً بأن ابنكم(تكم) قد تغيّب(ت) عن الدراسة دون مبرر. نرجو منكم الحضور إلى المؤسسة في أقرب الآجال لتبرير هذا الغياب.' },
  notice2: { kind: 'pending', text: 'رغم الإشعار الأول، ما يزال ابنكم(تكم) متغيباً(ة) عن الدراسة. نطلب منكم الحضور إلى المؤسسة في أجل أقصاه ثلاثة أيام من تاريخ استلام هذا الإشعار.' },
  notice3: { kind: 'absent', text: 'نعذركم بأن استمرار غياب ابنكم(تكم) دون مبرر يعرّضه(ها) للشطب من سجلات المؤسسة. نطالبكم بالحضور فوراً لتسوية الوضعية.' },
  strike: { kind: 'absent', text: 'نعلمكم بأن ابنكم(تكم) قد شُطب(ت) من سجلات المؤسسة بسبب الغياب المتواصل دون مبرر، طبقاً للنصوص التنظيمية المعمول بها.' },
};

function Letter({ notice, school }) {
  const level = LEVELS[notice.notice_code] || LEVELS.notice1;
  return html`<article class="sheet-a4 letter">
    <${PrintHeading} school=${school} title=${notice.notice_title} />
    <p class="letter-to">إلى السيد(ة): ${notice.responsable || `ولي التلميذ(ة) ${notice.name}`}</p>
    ${notice.adresse && html`<p>العنوان: ${notice.adresse}</p>`}
    <table class="letter-facts">
      <tbody>
        <tr><th scope="row">التلميذ(ة)</th><td>${notice.name}</td></tr>
        <tr><th scope="row">القسم</th><td><bdi>${notice.classe}</bdi></td></tr>
        ${notice.birth_date && html`<tr><th scope="row">تاريخ الميلاد</th><td>${formatDate(notice.birth_date)}</td></tr>`}
        ${notice.matricule && html`<tr><th scope="row">رقم التسجيل</th><td><bdi>${notice.matricule}</bdi></td></tr>`}
        <tr><th scope="row">متغيب(ة) منذ</th><td>${formatDate(notice.date_debut || notice.date_absence)}</td></tr>
        <tr><th scope="row">عدد أيام الغياب المتواصل</th><td>${notice.consecutive_days}</td></tr>
      </tbody>
    </table>
    <p class="letter-text">${level.text}</p>
    <div class="letter-sign">
      <p>${school?.commune || ''} في: ${formatDate(todayIso())}</p>
      <p>المدير(ة)</p>
    </div>
  </article>`;
}

export function NoticesPage() {
  const data = useLoad(() => api.get('/api/absences/students/notices'));
  const school = useSchool();
  const [level, setLevel] = useState('');
  const printing = usePrint();
  return html`<section class="page">
    <${PageTitle}>الإشعارات والإعذارات</${PageTitle}>
    <${Async} state=${data} loadingText="جارٍ حساب الغيابات المتواصلة…">${(list) => {
      const shown = list.filter((n) => !level || n.notice_code === level);
      return html`
        <div class="toolbar card">
          <div class="field"><label for="notice-level">النوع</label>
            <select id="notice-level" value=${level} onChange=${(e) => setLevel(e.target.value)}>
              <option value="">الكل</option>
              <option value="notice1">إشعار 1</option><option value="notice2">إشعار 2</option>
              <option value="notice3">إعذار</option><option value="strike">شطب</option>
            </select></div>
          <button type="button" class="secondary" disabled=${!shown.length} onClick=${() => printing.print(shown)}>طباعة الكل (${shown.length})</button>
          <${ExportButton} path="/api/absences/students/notices" title="الإشعارات والإعذارات" disabled=${!list.length} />
        </div>
        ${shown.length === 0 ? html`<${Empty} text="لا توجد إشعارات" />` : html`<${TableBox} label="الإشعارات"><table class="list">
          <thead><tr><th scope="col">التلميذ</th><th scope="col">القسم</th><th scope="col">منذ</th><th scope="col">أيام متواصلة</th>
            <th scope="col">مجموع الغيابات</th><th scope="col">الإجراء</th><th scope="col">طباعة</th></tr></thead>
          <tbody>${shown.map((n) => html`<tr key=${n.id}>
            <td>${n.name}</td><td><bdi>${n.classe}</bdi></td><td>${formatDate(n.date_debut || n.date_absence)}</td>
            <td>${n.consecutive_days}</td><td>${n.total_year_abs}</td>
            <td><${Status} kind=${(LEVELS[n.notice_code] || LEVELS.notice1).kind}>${n.notice_title}</${Status}></td>
            <td><button type="button" class="secondary" onClick=${() => printing.print([n])} aria-label=${`طباعة ${n.notice_title} لـ ${n.name}`}>طباعة</button></td>
          </tr>`)}</tbody>
        </table></${TableBox}>`}
        ${printing.job && html`<${PrintArea}>${printing.job.items.map((n) => html`<${Letter} key=${n.id} notice=${n} school=${school} />`)}</${PrintArea}>`}`;
    }}</${Async}>
  </section>`;
}
