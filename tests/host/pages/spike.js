// Probes the page facilities the program relies on and reports each result.
const host = window.__kivoHost;
const report = (key, value) => host.invoke('test_report', { key, value });
const role = new URLSearchParams(location.search).get('role') || 'first';

const idb = (mode, value) => new Promise((resolve, reject) => {
  const open = indexedDB.open('spike', 1);
  open.onupgradeneeded = () => open.result.createObjectStore('items', { keyPath: 'id' });
  open.onerror = () => reject(String(open.error));
  open.onsuccess = () => {
    const tx = open.result.transaction('items', mode);
    const store = tx.objectStore('items');
    if (mode === 'readwrite') {
      store.put({ id: 1, value });
      tx.oncomplete = () => resolve(value);
    } else {
      const get = store.get(1);
      get.onsuccess = () => resolve(get.result ? get.result.value : null);
    }
    tx.onerror = () => reject(String(tx.error));
  };
});

const wasmAdd = async () => {
  // (module (func (export "add") (param i32 i32) (result i32) local.get 0 local.get 1 i32.add))
  const bytes = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 7, 1, 96, 2, 127, 127, 1, 127, 3, 2, 1, 0, 7, 7, 1,
    3, 97, 100, 100, 0, 0, 10, 9, 1, 7, 0, 32, 0, 32, 1, 106, 11]);
  const { instance } = await WebAssembly.instantiate(bytes);
  return instance.exports.add(2, 3);
};

const workerEcho = (worker) => new Promise((resolve) => {
  worker.onmessage = (e) => resolve(e.data);
  worker.onerror = (e) => resolve({ error: String(e.message || 'worker error') });
  worker.postMessage('ping');
});

// A JPEG drawn in a module worker, sent back as a Blob and read here as a data URL.
const workerJpeg = () => new Promise((resolve) => {
  const worker = new Worker('spike-jpeg-worker.js', { type: 'module' });
  worker.onerror = (e) => resolve({ error: String(e.message || 'worker error') });
  worker.onmessage = (e) => {
    worker.terminate();
    if (!(e.data instanceof Blob)) return resolve(e.data);
    const reader = new FileReader();
    reader.onload = () => resolve({ type: e.data.type, head: String(reader.result).slice(0, 23), long: String(reader.result).length > 200 });
    reader.onerror = () => resolve({ error: String(reader.error) });
    reader.readAsDataURL(e.data);
  };
  worker.postMessage('draw');
});

async function first() {
  const channel = new BroadcastChannel('spike');
  channel.onmessage = (e) => report('broadcast', e.data);
  localStorage.setItem('spike_key', 'from-first');
  await idb('readwrite', 'idb-from-first');
  report('inline', window.inlineRan === true);
  report('module', window.moduleScript === true);
  try { report('module_worker', await workerEcho(new Worker('spike-worker.js', { type: 'module' }))); }
  catch (e) { report('module_worker', { error: String(e) }); }
  try {
    const url = URL.createObjectURL(new Blob(['onmessage = (e) => postMessage({ echo: e.data })'], { type: 'text/javascript' }));
    report('blob_worker', await workerEcho(new Worker(url)));
  } catch (e) { report('blob_worker', { error: String(e) }); }
  try { report('wasm', await wasmAdd()); } catch (e) { report('wasm', { error: String(e) }); }
  try { report('worker_jpeg', await workerJpeg()); } catch (e) { report('worker_jpeg', { error: String(e) }); }
  report('stored', true);
}

// Run by the test once the view has its capture devices set up.
window.probeMedia = async () => {
  try {
    const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    report('media', { tracks: stream.getAudioTracks().length });
    stream.getTracks().forEach((t) => t.stop());
  } catch (e) { report('media', { error: e.name + ': ' + e.message }); }
};

async function second() {
  report('local_storage', localStorage.getItem('spike_key'));
  report('idb', await idb('readonly'));
  new BroadcastChannel('spike').postMessage('hello-from-second');
  report('posted', true);
}

(role === 'first' ? first() : second()).catch((e) => report('failure', String(e)));
