// Pages live behind the hash (#/students?classe=1م1), so the server's single index page serves
// every address and the browser's back button works.

import { useEffect, useState } from 'preact/hooks';

export function parseHash(hash = location.hash) {
  const text = decodeURIComponent(hash.replace(/^#\/?/, ''));
  const [path, query = ''] = text.split('?');
  const params = Object.fromEntries(new URLSearchParams(query));
  return { path: path.replace(/\/$/, ''), params };
}

export function href(path, params = {}) {
  const query = new URLSearchParams(Object.entries(params).filter(([, v]) => v !== undefined && v !== null && v !== '')).toString();
  return `#/${path}${query ? `?${query}` : ''}`;
}

export function navigate(path, params, { replace = false } = {}) {
  const target = href(path, params);
  if (replace) history.replaceState(null, '', target);
  else history.pushState(null, '', target);
  window.dispatchEvent(new HashChangeEvent('hashchange'));
}

export function useRoute() {
  const [route, setRoute] = useState(parseHash());
  useEffect(() => {
    const update = () => setRoute(parseHash());
    window.addEventListener('hashchange', update);
    return () => window.removeEventListener('hashchange', update);
  }, []);
  return route;
}
