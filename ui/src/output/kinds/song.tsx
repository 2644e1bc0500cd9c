// A song on the outputs: its lyric at the slide, in the song style.
import { songTextStyle } from "../../content/textStyle";
import { RichText } from "../render/RichText";
import { songSlideText } from "../render/slideText";
import type { SongContent } from "../../content/records";
import { Frame, type OutputFaces, type TextFaceContext } from "./face";

function lyric({ style, overrides, fullSize, padding, align }: TextFaceContext, text: string) {
  return (
    <Frame align={align} padding={padding}>
      <RichText className="kivo-output-text" html={text} style={songTextStyle(style, overrides, fullSize, text)} />
    </Frame>
  );
}

export const song: OutputFaces<SongContent> = {
  text: (ctx) => {
    const text = songSlideText(ctx.content, ctx.slide);
    return text ? lyric(ctx, text) : null;
  },
  overrideText: (ctx, text) => lyric(ctx, text),
};
