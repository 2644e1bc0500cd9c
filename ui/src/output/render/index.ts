// The rendering parts every surface shares (the outputs at full size, the console panels at half
// scale): text styles, note slides and numbering, backgrounds, the ticker, the verse view, the
// start-up screen, content transitions and the content renderers.
export * from "../../content/textStyle";
export { splitNoteSlides, slideText, LIST_MARKER } from "../../content/noteSlides";
export {
  parseNumberedLine, formatNumberMarker, removeNumberMarker, setNumberMarker, continueNumberedList, toggleNumbering,
} from "../../content/numbering";
export type { NumberedLine, NumberFormat, NumberingResult } from "../../content/numbering";
export {
  chooseBackground, resolveBackground, useResolvedBackground, resolveMediaAddress, immediateMediaAddress,
  useTrackedMediaAddress, isLiveColorSet, ASSIGNABLE_TYPES,
} from "./background";
export type { BackgroundInputs, ResolvedBackground, ContentBackground } from "./background";
export { toDisplayUrl, toFileUrl, renderMedia, setRenderMedia, INDEXEDDB_PREFIX } from "./mediaLocation";
export type { RenderMedia } from "./mediaLocation";
export { BackgroundLayer, layerOf, BACKGROUND_FADE_MS, BACKGROUND_HANDOVER_MS } from "./BackgroundLayer";
export type { BackgroundLayerProps, BackgroundKind } from "./BackgroundLayer";
export { LiveBackdrop, useLiveBackground } from "./LiveBackdrop";
export type { LiveBackgroundFields } from "./LiveBackdrop";
export { BackgroundVideo, releaseMediaElement } from "./BackgroundVideo";
export { TickerBar, tickerBorderColour, tickerPassSeconds } from "./TickerBar";
export type { MarqueeSettings } from "./TickerBar";
export { VerseView, verseFitCache, FitCache, fitKey, bisectFit, FIT_MIN } from "./VerseView";
export type { VerseRecord, VerseViewProps } from "./VerseView";
export { StartupScreen, splashDuration, startupRunMs, introProgress, cycleColour } from "./StartupScreen";
export type { StartupScreenProps } from "./StartupScreen";
export { ContentTransition, contentKey, isStaticTransition, isTextType, animationProps, textTransitions } from "./ContentTransition";
export type { ContentTransitionProps, ContentKeyInput, TransitionsOf } from "./ContentTransition";
export { RichText } from "./RichText";
export { SlideContent, songSlideText, noteSlideAt, lyricsOf, contentTypeOf } from "./SlideContent";
export type { SlideContentProps } from "./SlideContent";
export { MediaContent, PresentationSlide, withoutExtension } from "./MediaContent";
