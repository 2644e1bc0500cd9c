const host = window.__kivoHost;
const report = (key, value) => host.invoke('test_report', { key, value });
(async () => {
  report('label', host.label);
  report('version', await host.invoke('kivo_get_app_version'));
  try { await host.invoke('no_such_command', {}); } catch (e) { report('unknown', e); }
  try {
    await host.listen('ping_event', (payload) => report('heard', payload));
    report('listening', true);
  } catch (e) { report('listen_error', e); }
})();
