import App from './App.vue';
import { applyInstalledFonts } from './appearance/fonts.js';
import { takeHandedSnapshot } from './boot.js';
import { createPageApp } from './page-app.js';
import './style.css';

applyInstalledFonts(document);
takeHandedSnapshot();
createPageApp(App).mount('#app');
