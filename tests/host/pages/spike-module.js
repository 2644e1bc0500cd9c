export const moduleLoaded = true;
if (typeof window !== 'undefined') window.moduleScript = true;
