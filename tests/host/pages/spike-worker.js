import { moduleLoaded } from './spike-module.js';
self.onmessage = (e) => self.postMessage({ echo: e.data, imported: moduleLoaded === true });
