import { act, cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { createLiveModel } from "./model";
import { makeServices } from "./test/fixture";
import { useLiveFields } from "./useLive";

afterEach(cleanup);

const LIVE = ["liveItem", "liveSlide"] as const;

describe("reading named fields of the live model", () => {
  it("a reader of the live fields is not drawn for a preview change, and is for a change of its own fields", async () => {
    const model = createLiveModel(makeServices());
    let draws = 0;
    let seen: unknown = null;
    function LiveReader() {
      const s = useLiveFields(model, LIVE);
      draws += 1;
      seen = s;
      return <span>{s.liveItem}</span>;
    }
    render(<LiveReader />);
    const first = seen;
    act(() => model.previewSpeakerTag({ type: "speaker_tag", speakerName: "S" }));
    act(() => model.previewSpeakerTag({ type: "speaker_tag", speakerName: "Sa" }));
    expect([draws, seen]).toEqual([1, first]);
    await act(async () => {
      await model.quickLive("songs", "s1", 0);
      await model.idle();
    });
    expect(draws).toBeGreaterThan(1);
    expect(seen).toMatchObject({ liveItem: "s1" });
  });
});
