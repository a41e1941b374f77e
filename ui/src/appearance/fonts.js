// Font lists cut down to the families installed on this machine. The window hands the
// page the installed family names before the page's own scripts run
// (`window.kivoInstalledFonts`); without them (a browser, the tests) every list stays as
// written. WebKit looks each family of a list up in turn for every size and weight, and a
// family that is missing costs a full lookup each time: dropping the missing ones leaves
// the same fonts on screen and takes most of the first frame's font work away.

// CSS's generic families: always kept (a quoted name is a family name, not a keyword).
const GENERIC_FAMILIES = new Set([
  'serif',
  'sans-serif',
  'monospace',
  'cursive',
  'fantasy',
  'system-ui',
  'ui-serif',
  'ui-sans-serif',
  'ui-monospace',
  'ui-rounded',
  'math',
  'emoji',
  'fangsong',
]);

// The root element's font lists of the style sheet, cut down before the first frame.
export const ROOT_FONT_VARIABLES = Object.freeze(['--font-ui', '--font-body', '--font-heading']);

function quoted(name) {
  return `"${name.replace(/["\\]/g, '\\$&')}"`;
}

// `list` with only the families of `fonts` and the generic ones; `system-ui` becomes the
// family the desktop's interface font resolves to when that is known and installed.
export function installedFamilies(list, fonts) {
  if (typeof list !== 'string' || !fonts || !Array.isArray(fonts.families)) return list;
  const installed = new Set(fonts.families.map((name) => String(name).toLowerCase()));
  const systemUi = typeof fonts.systemUi === 'string' ? fonts.systemUi : '';
  const kept = [];
  const seen = new Set();
  const keep = (family, key) => {
    if (seen.has(key)) return;
    seen.add(key);
    kept.push(family);
  };
  for (const part of list.split(',')) {
    const entry = part.trim();
    const isQuoted = /^(['"]).*\1$/.test(entry);
    const key = (isQuoted ? entry.slice(1, -1) : entry).toLowerCase();
    if (!isQuoted && key === 'system-ui' && installed.has(systemUi.toLowerCase()))
      keep(quoted(systemUi), systemUi.toLowerCase());
    else if (!isQuoted && GENERIC_FAMILIES.has(key)) keep(entry, `generic:${key}`);
    else if (installed.has(key)) keep(entry, key);
  }
  return kept.length ? kept.join(', ') : list;
}

// The fonts the window handed over, if any.
export function windowFonts(doc) {
  return doc.defaultView?.kivoInstalledFonts;
}

// Writes the cut-down root lists onto the root element (its own style wins over the
// style sheet's). Called before the first frame; the engine cuts the lists it sets.
export function applyInstalledFonts(doc) {
  const fonts = windowFonts(doc);
  if (!fonts) return;
  const root = doc.documentElement;
  const computed = doc.defaultView.getComputedStyle(root);
  for (const name of ROOT_FONT_VARIABLES) {
    const list = computed.getPropertyValue(name).trim();
    if (list) root.style.setProperty(name, installedFamilies(list, fonts));
  }
}
