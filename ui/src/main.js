import { createApp } from 'vue';
import App from './App.vue';
import { appState } from './state.js';
import './style.css';

const app = createApp(App);
// The store is reachable as $appState in templates (and from the developer tools).
app.config.globalProperties.$appState = appState;
app.mount('#app');
