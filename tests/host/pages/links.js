window.clickLink = (id, init) => {
  const event = new MouseEvent('click', Object.assign({ bubbles: true, cancelable: true, button: 0 }, init || {}));
  document.getElementById(id).dispatchEvent(event);
  return event.defaultPrevented;
};
__kivoHost.invoke('test_report', { key: 'ready', value: true });
