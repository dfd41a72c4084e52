// Test helpers: test backend, WebDriver client, app runner, fake crash-report server.
export * from './processes.js';
export * from './backend.js';
export * from './webdriver.js';
export * from './page-actions.js';
export * from './app.js';
export * from '../fake-crash-server.js';
export * from './ws-client.js';
export * from './version.js';
export * from './virtual-microphone.js';
