import App from './App.vue';
import { createPageApp } from './page-app.js';
import './style.css';

createPageApp(App).mount('#app');
