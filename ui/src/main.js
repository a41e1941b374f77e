import App from './App.vue';
import { applyInstalledFonts } from './appearance/fonts.js';
import { createPageApp } from './page-app.js';
import './style.css';

applyInstalledFonts(document);
createPageApp(App).mount('#app');
