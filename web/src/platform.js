// The ministry platform's exports as the import pages read them: the student list (an HTML
// table), the repeaters list (CSV), and the comparison of the platform's students with the
// school's. Pure functions: nothing here talks to the server.

// The server's Arabic search normalisation: no blanks, one alef, ه for ة, ي for ى, Latin upper case.
export function normalizeName(text) {
  return String(text ?? '')
    .replace(/[\t\n\r ]/g, '')
    .replace(/[آأإ]/g, 'ا')
    .replace(/ة/g, 'ه')
    .replace(/ى/g, 'ي')
    .toUpperCase();
}

export function nameKey(nom, prenom) {
  return normalizeName(`${nom ?? ''}${prenom ?? ''}`);
}

// "dd/mm/yyyy" or "yyyy/mm/dd" (or with dashes) as "yyyy-mm-dd"; anything else unchanged.
export function isoFromPlatform(text) {
  const t = String(text ?? '').trim();
  let m = /^(\d{1,2})[/.-](\d{1,2})[/.-](\d{4})$/.exec(t);
  if (m) return `${m[3]}-${m[2].padStart(2, '0')}-${m[1].padStart(2, '0')}`;
  m = /^(\d{4})[/.-](\d{1,2})[/.-](\d{1,2})/.exec(t);
  if (m) return `${m[1]}-${m[2].padStart(2, '0')}-${m[3].padStart(2, '0')}`;
  return t;
}

// The year of a level written out ("السنة الثانية متوسط", "2 متوسط", "أولى ثانوي").
export function levelYear(text) {
  const t = String(text ?? '');
  const digit = /\d/.exec(t);
  if (digit) return digit[0];
  if (/أول|اول/.test(t)) return '1';
  if (/ثاني|ثانية/.test(t)) return '2';
  if (/ثالث/.test(t)) return '3';
  if (/رابع/.test(t)) return '4';
  return '';
}

// A class as level and group, whatever the spelling: "2 متوسط 4", "2م4" and a platform row of
// level "السنة الثانية متوسط" in group 4 are all "2-4". Empty when it cannot tell.
export function classKey(classe) {
  const m = /^\s*(\d)\D*?(\d+)\s*$/.exec(String(classe ?? ''));
  return m ? `${m[1]}-${Number(m[2])}` : '';
}

const HEADERS = {
  matricule: [/رقم التعريف/, /المعرف/, /matricule/i],
  nom: [/^اللقب$/, /^nom$/i],
  prenom: [/^الاسم$/, /^prenom$/i, /^prénom$/i],
  sex: [/الجنس/, /sexe/i],
  birth: [/تاريخ ال(م|ا|إ)(ي|ز)/, /naissance/i],
  niveau: [/المستوى/, /niveau/i],
  group: [/الفوج/, /groupe/i],
  section: [/^القسم$/, /section/i],
  repeater: [/الإعادة|الاعادة|معيد/, /redoubl/i],
};
// Where the platform puts each column when the table has no header row it recognises.
const POSITIONS = { matricule: 1, nom: 2, prenom: 3, sex: 4, birth: 5, repeater: 7, niveau: 10, group: 11, section: 12 };

function columnsOf(cells) {
  const columns = {};
  for (const [key, patterns] of Object.entries(HEADERS)) {
    const index = cells.findIndex((cell) => patterns.some((p) => p.test(cell)));
    if (index >= 0) columns[key] = index;
  }
  return columns.matricule !== undefined || (columns.nom !== undefined && columns.prenom !== undefined) ? columns : null;
}

// The rows of the platform's student list, from the HTML the server read (or a file the
// office chose): { matricule, nom, prenom, sex, birth_date (yyyy-mm-dd), niveau, group,
// section, redoublant, classKey }. Rows without a name are left out.
export function parsePlatformTable(htmlText) {
  const doc = new DOMParser().parseFromString(String(htmlText ?? ''), 'text/html');
  const rows = [...doc.querySelectorAll('tr')].map((tr) => [...tr.querySelectorAll('td, th')].map((td) => td.textContent.replace(/\s+/g, ' ').trim()));
  let columns = null;
  let start = 0;
  for (let i = 0; i < Math.min(rows.length, 20) && !columns; i++) {
    columns = columnsOf(rows[i]);
    start = i + 1;
  }
  if (!columns) {
    columns = POSITIONS;
    start = 0;
  }
  const cell = (row, key) => (columns[key] === undefined ? '' : row[columns[key]] ?? '');
  const students = [];
  for (const row of rows.slice(start)) {
    const nom = cell(row, 'nom');
    const prenom = cell(row, 'prenom');
    if (!nom && !prenom) continue;
    const niveau = cell(row, 'niveau');
    const group = cell(row, 'group');
    const year = levelYear(niveau);
    students.push({
      matricule: cell(row, 'matricule'),
      nom,
      prenom,
      sex: cell(row, 'sex'),
      birth_date: isoFromPlatform(cell(row, 'birth')),
      niveau,
      group,
      section: cell(row, 'section'),
      redoublant: cell(row, 'repeater'),
      classKey: year && /^\d+$/.test(group) ? `${year}-${Number(group)}` : '',
    });
  }
  return students;
}

// The separator used most outside quotes in the first record; ";" wins a tie, as the platform
// writes it.
function separatorOf(t) {
  const counts = { ';': 0, '\t': 0, ',': 0 };
  let quoted = false;
  for (let i = 0; i < t.length; i++) {
    const c = t[i];
    if (c === '"') quoted = !quoted;
    else if (!quoted && (c === '\n' || c === '\r')) break;
    else if (!quoted && c in counts) counts[c]++;
  }
  return Object.entries(counts).sort((a, b) => b[1] - a[1])[0][0];
}

// The fields of CSV text: separator found from the first line (";", "," or tab), quoted fields
// with doubled quotes, CRLF or LF line ends, a leading byte-order mark dropped.
export function parseCsv(text) {
  const t = String(text ?? '').replace(/^\uFEFF/, '');
  const separator = separatorOf(t);
  const rows = [];
  let row = [];
  let field = '';
  let quoted = false;
  for (let i = 0; i < t.length; i++) {
    const c = t[i];
    if (quoted) {
      if (c === '"' && t[i + 1] === '"') { field += '"'; i++; } else if (c === '"') quoted = false; else field += c;
    } else if (c === '"' && field === '') quoted = true;
    else if (c === separator) { row.push(field); field = ''; }
    else if (c === '\n' || c === '\r') {
      if (c === '\r' && t[i + 1] === '\n') i++;
      row.push(field); field = '';
      if (row.some((f) => f.trim() !== '')) rows.push(row);
      row = [];
    } else field += c;
  }
  row.push(field);
  if (row.some((f) => f.trim() !== '')) rows.push(row);
  return rows;
}

const CSV_HEADERS = {
  matricule: HEADERS.matricule,
  nom: HEADERS.nom,
  prenom: HEADERS.prenom,
  sexe: HEADERS.sex,
  date_naissance: HEADERS.birth,
  classe: [/^القسم$/, /classe/i, /الفوج/],
  regime: [/النظام/, /r[ée]gime/i],
};

// The platform's repeaters list as the preview route takes it.
export function parseRepeatersCsv(text) {
  const rows = parseCsv(text).map((r) => r.map((f) => f.trim()));
  if (!rows.length) return [];
  const header = rows[0];
  const columns = {};
  for (const [key, patterns] of Object.entries(CSV_HEADERS)) {
    const index = header.findIndex((cell) => patterns.some((p) => p.test(cell)));
    if (index >= 0) columns[key] = index;
  }
  const known = columns.matricule !== undefined || columns.nom !== undefined;
  const order = ['matricule', 'nom', 'prenom', 'sexe', 'date_naissance', 'classe', 'regime'];
  const index = known ? columns : Object.fromEntries(order.map((k, i) => [k, i]));
  return rows.slice(known ? 1 : 0).map((r) => Object.fromEntries(order.map((k) => [k, index[k] === undefined ? '' : r[index[k]] ?? ''])))
    .filter((item) => item.matricule || item.nom);
}

// The platform's students side by side with the school's enrolled students: `fresh` (on the
// platform only), `missing` (in the school only), `differs` (both, with the fields that
// disagree) and `same`.
export function comparePlatform(platformRows, schoolStudents) {
  const byNumber = new Map();
  const byName = new Map();
  for (const s of schoolStudents) {
    const number = String(s.id_national ?? '').trim();
    if (number) byNumber.set(number, s);
    const key = nameKey(s.nom, s.prenom);
    if (!byName.has(key)) byName.set(key, []);
    byName.get(key).push(s);
  }
  const matched = new Set();
  const result = { fresh: [], missing: [], differs: [], same: [] };
  for (const p of platformRows) {
    let school = p.matricule ? byNumber.get(p.matricule) : undefined;
    if (!school) {
      const named = (byName.get(nameKey(p.nom, p.prenom)) || []).filter((s) => !matched.has(s));
      const born = named.filter((s) => s.birth_date === p.birth_date);
      school = born.length === 1 ? born[0] : named.length === 1 ? named[0] : undefined;
    }
    if (!school || matched.has(school)) {
      result.fresh.push({ platform: p });
      continue;
    }
    matched.add(school);
    const fields = [];
    if (nameKey(p.nom, p.prenom) !== nameKey(school.nom, school.prenom)) fields.push('name');
    if (p.birth_date && school.birth_date && p.birth_date !== school.birth_date) fields.push('birth_date');
    const ownClass = classKey(school.classe);
    if (p.classKey && ownClass && p.classKey !== ownClass) fields.push('classe');
    if (p.matricule && String(school.id_national ?? '').trim() !== p.matricule) fields.push('id_national');
    (fields.length ? result.differs : result.same).push({ platform: p, school, fields });
  }
  for (const s of schoolStudents) {
    if (!matched.has(s)) result.missing.push({ school: s });
  }
  return result;
}
