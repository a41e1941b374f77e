// The view harness: mounts ONE view of the page, with the page's real store, start-up
// and bridge, for the view tests (ui/test/support/harness.js). It is built apart from
// the page (vite.config.js beside this file) and never shipped.
//
// Address: /__harness/index.html?view=NAME[&props=JSON][&main=CLASS]
//   NAME   a component of src/views/ or test/views/, by file name without ".vue";
//   props  the view's properties (window.__harness.props is reactive: tests may change
//          them later);
//   main   extra classes of the main area (e.g. "main-play").
// The harness loads the test host's bridge, runs bootApp (get_bootstrap and the two
// event subscriptions, as the page does), then renders the view inside
// div.layout > main.main. window.__harness reports {ready, error, emitted, appState}.
import { h, nextTick, reactive, ref } from 'vue';

import { bootApp } from '../src/boot.js';
import { createPageApp } from '../src/page-app.js';
import { appState } from '../src/state.js';
import '../src/style.css';

const modules = {
  ...import.meta.glob('../src/views/*.vue', { eager: true, import: 'default' }),
  ...import.meta.glob('../test/views/*.vue', { eager: true, import: 'default' }),
};
const views = new Map();
for (const [path, component] of Object.entries(modules)) {
  const name = path.slice(path.lastIndexOf('/') + 1, -'.vue'.length);
  if (views.has(name)) throw new Error(`two views are called ${name}`);
  views.set(name, component);
}

const query = new URLSearchParams(location.search);
const viewName = query.get('view') ?? '';
const harness = reactive({
  view: viewName,
  ready: false,
  error: '',
  emitted: [],
  props: {},
  appState,
});
window.__harness = harness;

// Listeners for every event the view declares; each emit is written down as plain data.
function emitListeners(view) {
  const names = Array.isArray(view.emits) ? view.emits : Object.keys(view.emits ?? {});
  const listeners = {};
  for (const name of names) {
    const key = `on${name.charAt(0).toUpperCase()}${name.slice(1).replace(/-(\w)/g, (_, c) => c.toUpperCase())}`;
    listeners[key] = (...args) => harness.emitted.push({ event: name, args: JSON.parse(JSON.stringify(args)) });
  }
  return listeners;
}

function loadBridge() {
  return new Promise((done, failed) => {
    const script = document.createElement('script');
    script.src = '/__kivo/bridge.js';
    script.onload = done;
    script.onerror = () => failed(new Error('the test host bridge /__kivo/bridge.js did not load'));
    document.head.appendChild(script);
  });
}

const Harness = {
  setup() {
    const shown = ref(false);
    const view = views.get(viewName);
    const listeners = view ? emitListeners(view) : {};

    async function start() {
      if (!view) throw new Error(`no view "${viewName}" (known: ${[...views.keys()].join(', ') || 'none'})`);
      harness.props = JSON.parse(query.get('props') ?? '{}');
      await loadBridge();
      await bootApp();
      if (appState.bootError) throw new Error(`start-up failed: ${appState.bootError}`);
      shown.value = true;
      await nextTick();
      harness.ready = true;
    }
    start().catch((error) => {
      harness.error = error instanceof Error ? error.message : String(error);
    });

    return () => {
      if (harness.error) return h('pre', { class: 'log-panel harness-error' }, harness.error);
      if (!shown.value) return null;
      return h('div', { class: 'layout' }, [
        h('main', { class: ['main', query.get('main') ?? ''] }, [h(view, { ...harness.props, ...listeners })]),
      ]);
    };
  },
};

createPageApp(Harness).mount('#app');
