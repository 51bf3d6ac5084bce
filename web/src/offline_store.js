// The browser's own storage for what must outlive a lost signal: class sheets waiting to be
// sent, and the last copy of the lists the attendance page needs. IndexedDB keeps both across
// reloads and closed tabs; where the browser refuses it (a private window of some browsers),
// they live in memory for as long as the page stays open.

const DB_NAME = 'varenda-offline';
export const SHEETS = 'sheets';
export const LISTS = 'lists';

let opening = null;
const memory = { [SHEETS]: new Map(), [LISTS]: new Map() };
const KEYS = { [SHEETS]: 'id', [LISTS]: 'key' };

function promised(request) {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

// Opens the database, making its stores where they are missing (a database left without them,
// by an older page or a tool, is upgraded to the next version).
function openAt(version) {
  return new Promise((resolve) => {
    let request;
    try {
      request = version ? indexedDB.open(DB_NAME, version) : indexedDB.open(DB_NAME);
    } catch {
      resolve(null);
      return;
    }
    request.onupgradeneeded = () => {
      const db = request.result;
      if (!db.objectStoreNames.contains(SHEETS)) db.createObjectStore(SHEETS, { keyPath: 'id' });
      if (!db.objectStoreNames.contains(LISTS)) db.createObjectStore(LISTS, { keyPath: 'key' });
    };
    request.onsuccess = () => {
      const db = request.result;
      if (!db.objectStoreNames.contains(SHEETS) || !db.objectStoreNames.contains(LISTS)) {
        const next = db.version + 1;
        db.close();
        resolve(openAt(next));
        return;
      }
      // Another tab that needs a newer version gets it: this one opens again when next used.
      db.onversionchange = () => { db.close(); opening = null; };
      resolve(db);
    };
    request.onerror = () => resolve(null);
    request.onblocked = () => resolve(null);
  });
}

function open() {
  if (!opening) opening = typeof indexedDB === 'undefined' ? Promise.resolve(null) : openAt(0);
  return opening;
}

async function run(store, mode, work) {
  const db = await open();
  if (!db) return work(null);
  const transaction = db.transaction(store, mode);
  const done = new Promise((resolve, reject) => {
    transaction.oncomplete = resolve;
    transaction.onerror = () => reject(transaction.error);
    transaction.onabort = () => reject(transaction.error);
  });
  const result = await work(transaction.objectStore(store));
  await done;
  return result;
}

// One operation at a time, in the order they were asked for: a list kept just before a sign-out
// must be gone after it, not written behind the forgetting.
let tail = Promise.resolve();
function serial(operation) {
  const next = tail.then(operation, operation);
  tail = next.catch(() => {});
  return next;
}

export function all(store) {
  return serial(() => run(store, 'readonly', (s) => (s ? promised(s.getAll()) : [...memory[store].values()])));
}

export function read(store, key) {
  return serial(() => run(store, 'readonly', (s) => (s ? promised(s.get(key)) : memory[store].get(key))));
}

export function put(store, value) {
  return serial(() => run(store, 'readwrite', (s) => {
    if (s) return promised(s.put(value));
    memory[store].set(value[KEYS[store]], value);
    return undefined;
  }));
}

export function remove(store, key) {
  return serial(() => run(store, 'readwrite', (s) => {
    if (s) return promised(s.delete(key));
    memory[store].delete(key);
    return undefined;
  }));
}

// Removes every value the test accepts, in one transaction.
export function removeWhere(store, test) {
  return serial(() => run(store, 'readwrite', (s) => {
    if (!s) {
      for (const [key, value] of memory[store]) if (test(value)) memory[store].delete(key);
      return undefined;
    }
    return new Promise((resolve, reject) => {
      const request = s.openCursor();
      request.onsuccess = () => {
        const cursor = request.result;
        if (!cursor) { resolve(); return; }
        if (test(cursor.value)) cursor.delete();
        cursor.continue();
      };
      request.onerror = () => reject(request.error);
    });
  }));
}
