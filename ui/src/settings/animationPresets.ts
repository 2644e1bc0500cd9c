// The enter and exit animations a transition can name.

export interface AnimationPreset {
  value: string;
  label: string;
}

const SPECIAL_LABELS: Record<string, string> = {
  none: "None (Instant)",
  charFontWeight: "Character Font Weight Morph",
  charFontPop: "Character Font Pop & Scale",
  charFontGlow: "Character Neon Font Glow",
  charFontStretch: "Character Kinetic Font Stretch",
  charFontFocus: "Character Font Blur Focus",
  charFontTwist: "Character Font Rotate Twist",
  charFontSpectrum: "Character Spectrum Font Flow",
  charWave: "Character Wave Pop",
  charTypewriter: "Character Typewriter",
  charTwinkleShimmer: "Character Shimmer Twinkle",
  charFlip3D: "Character 3D Flip",
  charFadeSlideUp: "Character Fade Slide Up",
};

/** "jackInTheBox" → "Jack In The Box"; "shakeX" → "Shake X". */
export function presetLabel(value: string): string {
  if (SPECIAL_LABELS[value]) return SPECIAL_LABELS[value];
  const words = value.match(/[A-Z]?[a-z]+|[A-Z]+(?![a-z])|\d+/g) ?? [value];
  return words.map((w) => w.charAt(0).toUpperCase() + w.slice(1)).join(" ");
}

const presets = (values: string[]): AnimationPreset[] => values.map((value) => ({ value, label: presetLabel(value) }));

export const ENTER_PRESETS: readonly AnimationPreset[] = presets([
  "none", "charFontWeight", "charFontPop", "charFontGlow", "charFontStretch", "charFontFocus", "charFontTwist",
  "charFontSpectrum", "charWave", "charTypewriter", "charTwinkleShimmer", "charFlip3D", "charFadeSlideUp",
  "scrollUpZoomTwinkleTwice", "scrollZoomInFadeOut", "scrollUpFade", "fadeIn", "fadeInDown", "fadeInUp", "bounceIn",
  "bounceInDown", "zoomIn", "zoomInRight", "slideInLeft", "slideInRight", "flipInX", "flipInY", "backInDown",
  "backInLeft", "rollIn", "lightSpeedInRight", "rotateIn", "rotateInDownLeft", "jackInTheBox", "pulse", "swing",
  "tada", "hinge", "bounce", "wobble", "heartBeat",
]);

export const EXIT_PRESETS: readonly AnimationPreset[] = presets([
  "none", "scrollZoomInFadeOut", "scrollUpFadeOut", "zoomInFadeOut", "fadeOut", "fadeOutDown", "fadeOutUp",
  "bounceOut", "bounceOutRight", "zoomOut", "zoomOutDown", "slideOutLeft", "slideOutRight", "flipOutX", "flipOutY",
  "backOutUp", "backOutRight", "rollOut", "lightSpeedOutRight", "rotateOut", "rotateOutDownRight", "hinge", "flash",
  "rubberBand", "shakeX", "tada",
]);

/** Presets that animate the text one character after the other. */
export const isCharacterPreset = (value: string) => value.startsWith("char");

export const DURATION_MIN = 0;
export const DURATION_MAX = 600000;
export const DURATION_STEP = 100;
