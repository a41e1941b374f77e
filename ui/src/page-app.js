// The page's Vue application around a root component: the store is reachable as
// $appState in templates (and from the developer tools). The page mounts App with it;
// the view harness (ui/harness) mounts a single view the same way.
import { createApp } from 'vue';
import { appState } from './state.js';

export function createPageApp(root, rootProps) {
  const app = createApp(root, rootProps);
  app.config.globalProperties.$appState = appState;
  return app;
}
