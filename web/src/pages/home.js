// Home: the school's identity, its figures and the charts of the statistics, and the absences
// of today and yesterday.

import * as api from '../api.js';
import { html, useLoad, Async, PageTitle, Stat } from '../ui.js';
import { ColumnChart, BarList } from '../charts.js';
import { formatNumber, longDate, todayIso } from '../format.js';
import { href } from '../router.js';
import { MyLessonsToday } from './attendance_status.js';

// "السنة الأولى متوسط" is long under a bar: the first word after "السنة" says it.
function shortLevel(level) {
  return String(level || '').replace(/^السنة\s+/, '').replace(/\s+(متوسط|ثانوي)$/, '');
}

const ORDINALS = ['الأولى', 'الثانية', 'الثالثة', 'الرابعة', 'الخامسة'];

// Levels in school order (the server sorts them as text, which puts the third before the second).
function levelRank(level) {
  const i = ORDINALS.findIndex((word) => String(level || '').includes(word));
  return i < 0 ? ORDINALS.length : i;
}
const byLevel = (a, b) => levelRank(a.level) - levelRank(b.level);
const byCode = (a, b) => String(a.classe).localeCompare(String(b.classe), 'ar', { numeric: true });

// The director is told when the last good backup is more than two days old.
function BackupWarning() {
  const state = useLoad(() => api.get('/api/backups'));
  if (!state.data || !state.data.stale) return null;
  return html`<div class="card notice-card" role="alert" data-testid="backup-warning">
    <p><strong>${state.data.last_good ? 'آخر نسخة احتياطية سليمة أقدم من يومين.' : 'لا توجد أي نسخة احتياطية سليمة.'}</strong>
      إن تعطل قرص الخادم ضاعت السجلات. <a href=${href('backups')}>خذ نسخة احتياطية الآن</a>.</p>
  </div>`;
}

export function HomePage({ session }) {
  const stats = useLoad(() => api.get('/api/stats'));
  return html`<section class="page home">
    <${PageTitle}>الرئيسية</${PageTitle}>
    ${session.role === 'admin' && html`<${BackupWarning} />`}
    ${session.role === 'admin' && session.default_passwords && html`<div class="card notice-card" role="alert">
      <p><strong>كلمات المرور الافتراضية ما زالت مستعملة.</strong> كلمة مرور المدير أو مستشار التوجيه هي نفسها في كل نسخة من البرنامج، فيستطيع أي شخص الدخول بها. غيّرهما في إعدادات الخادم في أقرب وقت.</p>
    </div>`}
    <${Async} state=${stats} loadingText="جارٍ حساب الإحصائيات…">${(s) => html`
      <div class="identity card">
        <h2>${s.school_info?.name}</h2>
        <p>ولاية ${s.school_info?.wilaya} — بلدية ${s.school_info?.commune} — السنة الدراسية <bdi>${s.school_info?.academic_year}</bdi></p>
        <p class="muted">${longDate(todayIso())}</p>
        ${session.role === 'teacher' && (s.teacher_classes?.length
          ? html`<p>أقسامك: ${s.teacher_classes.map((c, i) => html`${i ? '، ' : ''}<a href=${href('attendance', { classe: c })}><bdi>${c}</bdi></a>`)}</p>`
          : html`<p class="muted">لم تُسند إليك أقسام بعد. اطلب من الإدارة ضبط أقسامك في صفحة الحسابات.</p>`)}
      </div>
      ${session.role === 'teacher' && html`<${MyLessonsToday} />`}
      <h2 class="section-title">الغيابات</h2>
      <div class="stats">
        <${Stat} label="غيابات التلاميذ اليوم" value=${formatNumber(s.student_abs_today)} kind="absent" />
        <${Stat} label="غيابات التلاميذ أمس" value=${formatNumber(s.student_abs_yesterday)} />
        <${Stat} label="غيابات الأساتذة اليوم" value=${formatNumber(s.teacher_abs_today)} kind="absent" />
        <${Stat} label="غيابات الأساتذة أمس" value=${formatNumber(s.teacher_abs_yesterday)} />
      </div>
      <${ColumnChart} id="chart-history" title="غيابات التلاميذ في آخر 15 يوم دراسة"
        items=${(s.student_abs_history || []).map((d) => ({ label: d.short_date, count: d.count }))}
        series=${[{ key: 'count', label: 'عدد الغيابات', kind: 'absent' }]} />
      <h2 class="section-title">التلاميذ</h2>
      <div class="stats">
        <${Stat} label="مجموع التلاميذ" value=${formatNumber(s.total_students)} kind="primary" />
        <${Stat} label="ذكور" value=${formatNumber(s.boys)} />
        <${Stat} label="إناث" value=${formatNumber(s.girls)} />
        <${Stat} label="معيدون" value=${formatNumber(s.redoublants)} />
        <${Stat} label="نصف داخليين" value=${formatNumber(s.half_boarders)} />
        <${Stat} label="داخليون" value=${formatNumber(s.boarders)} />
        <${Stat} label="الأساتذة" value=${formatNumber(s.total_teachers)} />
        <${Stat} label="الأقسام" value=${formatNumber(s.total_classes)} />
      </div>
      <div class="chart-grid">
        <${ColumnChart} id="chart-levels" title="التلاميذ حسب المستوى"
          items=${[...(s.levels || [])].sort(byLevel).map((l) => ({ label: shortLevel(l.level), count: l.count }))}
          series=${[{ key: 'count', label: 'التلاميذ', kind: 'primary' }]} />
        <${ColumnChart} id="chart-gender" title="الذكور والإناث حسب المستوى"
          items=${[...(s.level_gender || [])].sort(byLevel).map((l) => ({ label: shortLevel(l.level), boys: l.boys, girls: l.girls }))}
          series=${[{ key: 'boys', label: 'ذكور', kind: 'boys' }, { key: 'girls', label: 'إناث', kind: 'girls' }]} />
        <${ColumnChart} id="chart-boarding" title="نصف الداخليين والداخليون حسب المستوى"
          items=${[...(s.level_gender || [])].sort(byLevel).map((l) => ({ label: shortLevel(l.level), half: l.half_boarders, full: l.boarders }))}
          series=${[{ key: 'half', label: 'نصف داخلي', kind: 'primary' }, { key: 'full', label: 'داخلي', kind: 'neutral' }]} />
        <${ColumnChart} id="chart-half" title="نصف الداخليين حسب المنحة"
          items=${[
            { label: 'ممنوح', count: s.half_boarders_mamnouh },
            { label: 'مساهم', count: s.half_boarders_mousahim },
            { label: 'عادي', count: s.half_boarders_ordinary },
          ]}
          series=${[{ key: 'count', label: 'نصف الداخليين', kind: 'primary' }]} />
      </div>
      <${BarList} id="chart-classes" title="عدد التلاميذ في كل قسم"
        items=${[...(s.class_stats || [])].sort(byCode).map((c) => ({ label: c.classe, value: c.total }))} />
      <h2 class="section-title">حالات خاصة</h2>
      <div class="stats small">
        <${Stat} label="أيتام" value=${formatNumber(s.yatim)} />
        <${Stat} label="معوزون" value=${formatNumber(s.needy)} />
        <${Stat} label="أمراض مزمنة" value=${formatNumber(s.chronic_diseases)} />
        <${Stat} label="معفون من الرياضة" value=${formatNumber(s.physical_exemptions)} />
        <${Stat} label="أبناء القطاع" value=${formatNumber(s.sector_children)} />
        <${Stat} label="أولياء منفصلون" value=${formatNumber(s.divorced_parents)} />
        <${Stat} label="وافدون" value=${formatNumber(s.incoming_students)} />
        <${Stat} label="منقطعون" value=${formatNumber(s.dropouts)} />
        <${Stat} label="محولون" value=${formatNumber(s.transferred)} />
        <${Stat} label="حقوق التسجيل مدفوعة" value=${formatNumber(s.registration_paid)} />
        <${Stat} label="حقوق التسجيل غير مدفوعة" value=${formatNumber(s.registration_unpaid)} />
      </div>
    `}</${Async}>
  </section>`;
}
