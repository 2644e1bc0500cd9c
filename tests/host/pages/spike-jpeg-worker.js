// Draws on a canvas of its own and hands the picture back encoded, as the PDF renderers do.
self.onmessage = async () => {
  try {
    const canvas = new OffscreenCanvas(64, 36);
    const context = canvas.getContext('2d', { alpha: false, willReadFrequently: true });
    context.fillStyle = '#1e40af';
    context.fillRect(0, 0, 64, 36);
    self.postMessage(await canvas.convertToBlob({ type: 'image/jpeg', quality: 0.88 }));
  } catch (e) {
    self.postMessage({ error: String(e) });
  }
};
