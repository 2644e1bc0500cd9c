// A song in preview: its slide by the shared slide renderer (a bookmark from its first slide); an
// override text in the song style.
import { KINDS, ofKind } from "../../content/kinds";
import { lyricsOf } from "../../content/lyrics";
import { songTextStyle } from "../../content/textStyle";
import { RichText } from "../../output/render/RichText";
import { isRichText } from "../monitorRules";
import type { ConsoleFaces } from "./face";

export const song: ConsoleFaces = {
  preview: ({ content, textBox, panelText }) => textBox(panelText(content, "")),
  bookmark: ({ content, textBox, panelText }) => textBox(panelText({ ...content!, slide: 0 }, "")),
  overrideText: (raw, { style, overrides }) => (
    <RichText className="kivo-output-text" html={raw} plain={!isRichText(raw)} style={songTextStyle(style, overrides, false, raw)} />
  ),
  editorText: (c, slide) => {
    const s = ofKind(c, KINDS.song);
    const lyrics = lyricsOf(s?.song);
    const at = s?.slide !== undefined && lyrics[s.slide] !== undefined ? s.slide : slide;
    return { text: s?.slideText || (lyrics[at] ?? lyrics[0] ?? "") };
  },
};
