// The AI slides' page logic: the storyboard parsing and the heuristic split, the breakdown's
// request, the generator's run over a recording host (the image command itself is the core's,
// tested there), and the text layout with a stand-in text measure.
import { beforeEach, describe, expect, it } from "vitest";
import { createIpcRenderer } from "../bridge/bridge";
import { FakeHost } from "../bridge/fakeHost";
import { AI_DEFAULTS, type AiSettings } from "../settings/aiSettings";
import type { Presentation } from "../library/presentationService";
import {
  AiSlideService,
  breakdownInstructions,
  breakdownLimit,
  countLine,
  fallbackBreakdown,
  isImageDataUrl,
  parseBreakdown,
  type SlideProgress,
} from "./AiSlideService";
import { layoutSlide, wrapText } from "./slideLayout";
import { SLIDE_TEMPLATES, type SlideSpec } from "./slideTemplates";

const PNG = "data:image/png;base64," + btoa("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10");
const JPEG = "data:image/jpeg;base64," + btoa("\xff\xd8\xff\xe0\0\x10JFIF\0");
const WEBP = "data:image/webp;base64," + btoa("RIFF\x24\0\0\0WEBPVP8 ");

const spec = (index: number, caption: string, subtitle?: string): SlideSpec => ({ index, caption, subtitle, visualPrompt: `picture ${index}` });

describe("parseBreakdown", () => {
  const slides = (n: number) => JSON.stringify({ slides: Array.from({ length: n }, (_, i) => ({ caption: `C${i + 1}`, visualPrompt: `V${i + 1}` })) });
  it.each<[string, string, number, Partial<SlideSpec>[]]>([
    ["prose before the object", `Here is your storyboard:\n{"slides":[{"caption":" Grace ","subtitle":" Eph 2:8 ","visualPrompt":" dawn "}]} Enjoy!`, 10,
      [{ index: 1, caption: "Grace", subtitle: "Eph 2:8", visualPrompt: "dawn" }]],
    ["a bare array", `[{"caption":"One","visualPrompt":"v"},{"caption":"Two","visualPrompt":"w"}]`, 10,
      [{ index: 1, caption: "One" }, { index: 2, caption: "Two" }]],
    ["a blank caption leaves a gap", `{"slides":[{"caption":"A"},{"caption":"  ","heading":"H"},{"caption":"C"}]}`, 10,
      [{ index: 1, caption: "A" }, { index: 3, caption: "C" }]],
    ["heading, then Slide n", `{"slides":[{"heading":" Head "},{"caption":7},"text",{"subtitle":"   "}]}`, 10,
      [{ index: 1, caption: "Head", visualPrompt: "Head. Atmospheric church worship background, cinematic lighting. No text." },
       { index: 2, caption: "Slide 2" }, { index: 4, caption: "Slide 4" }]],
    ["not JSON", "I could not do that.", 10, []],
    ["an unbalanced span", "see {slides: [", 10, []],
    ["an object without slides", `{"deck":[]}`, 10, []],
  ])("%s", (_name, answer, limit, expected) => {
    const got = parseBreakdown(answer, limit);
    expect(got).toHaveLength(expected.length);
    expected.forEach((e, i) => expect(got[i]).toMatchObject(e));
    expect(got.every((s) => !("subtitle" in s) || s.subtitle)).toBe(true);
  });

  it("keeps the first 10 of 14 slides", () => {
    const got = parseBreakdown(slides(14), 10);
    expect(got.map((s) => s.caption)).toEqual(Array.from({ length: 10 }, (_, i) => `C${i + 1}`));
    expect(parseBreakdown(slides(14), 3)).toHaveLength(3);
  });
});

describe("fallbackBreakdown", () => {
  const paragraphs = "One\nfirst body\n\nTwo\r\n\r\nThree\n\nFour\n\nFive";
  it.each<[string, string, number, Partial<SlideSpec>[]]>([
    ["five paragraphs", paragraphs, 10,
      [{ index: 1, caption: "One", subtitle: "first body" }, { caption: "Two" }, { caption: "Three" }, { caption: "Four" }, { index: 5, caption: "Five" }]],
    ["five paragraphs with limit 3", paragraphs, 3, [{ caption: "One" }, { caption: "Two" }, { caption: "Three" }]],
    ["a numbered line loses its number", "1. Hope\nbody", 10, [{ caption: "Hope", subtitle: "body" }]],
    ["only one marker goes", "## 1. Hope", 10, [{ caption: "1. Hope" }]],
    ["markers start blocks", "Intro\n- alpha\n* beta\n• gamma\n2) delta\n3. eps", 10,
      [{ caption: "Intro" }, { caption: "alpha" }, { caption: "beta" }, { caption: "gamma", subtitle: "2) delta" }, { caption: "eps" }]],
    ["point and chapter labels", "Point 3: Faith\n\nchapter12:Love", 10, [{ caption: "Faith" }, { caption: "Love" }]],
    ["a block of only #", "#", 10,
      [{ caption: "Slide 1", visualPrompt: ". Worship presentation background, ethereal atmospheric lighting, clear space for text overlay. No text." }]],
  ])("%s", (_name, text, limit, expected) => {
    const got = fallbackBreakdown(text, limit);
    expect(got).toHaveLength(expected.length);
    expected.forEach((e, i) => expect(got[i]).toMatchObject(e));
  });

  it("cuts headings at 60 and subtitles at 100 characters with a mark", () => {
    const heading = Array.from({ length: 24 }, (_, i) => `word${i}`).join(" "); // 120+ characters
    const sub70 = "s".repeat(30) + " " + "t".repeat(39);
    const long = ("lorem ipsum ").repeat(12);
    const [a] = fallbackBreakdown(`${heading}\n${sub70}`, 10);
    expect(a.caption.length).toBeLessThanOrEqual(60);
    expect(a.caption.endsWith("…")).toBe(true);
    expect(heading.startsWith(a.caption.slice(0, -1))).toBe(true);
    expect(a.caption.slice(0, -1).endsWith(" ")).toBe(false);
    expect(a.subtitle).toBe(sub70);
    const [b] = fallbackBreakdown(`Title\n${long}`, 10);
    expect(b.subtitle!.length).toBeLessThanOrEqual(100);
    expect(b.subtitle).toMatch(/ipsum…$|lorem…$/);
    const [c] = fallbackBreakdown("x".repeat(80) + "\n" + "y".repeat(130), 10);
    expect(c.caption).toBe("x".repeat(60));
    expect(c.subtitle).toBe("y".repeat(100));
  });
});

describe("the breakdown's request", () => {
  it.each<[unknown, number | undefined, string]>([
    [7, 10, "Generate EXACTLY 7 slides."],
    [12, 10, "Generate EXACTLY 10 slides."],
    ["auto", 10, "Understand the content, identify the key structural points, and decide the optimal number of slides between 1 and 10 (never exceed 10)."],
    [5, 0, "Generate EXACTLY 1 slides."],
    [5, -1, "Generate EXACTLY 1 slides."],
    ["auto", 25, "Understand the content, identify the key structural points, and decide the optimal number of slides between 1 and 10 (never exceed 10)."],
    [3, undefined, "Generate EXACTLY 3 slides."],
  ])("target %j, maxSlides %j", (target, max, line) => {
    const limit = breakdownLimit(max);
    expect(countLine(target, limit)).toBe(line);
    expect(breakdownInstructions(target, limit).split("\n")[3]).toBe(line);
  });

  const settingsWith = (present: boolean): AiSettings => ({
    key: { present, length: present ? 24 : 0 }, textModel: "text/model", imageModel: "image/model",
    baseURL: "http://127.0.0.1:9/v1", referer: "https://kivodex.app", lyricsModel: AI_DEFAULTS.lyricsModel,
  });

  // The breakdown stores no deck.
  const presentations = { createFromImages: async (): Promise<Presentation> => { throw new Error("no deck is stored here"); } };

  it("asks the chat with the options, and falls back on the whole text", async () => {
    const calls: { text: string; options: Record<string, unknown> }[] = [];
    const configs: unknown[] = [];
    const warnings: unknown[] = [];
    let answer: () => string = () => `{"slides":[{"caption":"Grace"}]}`;
    const service = new AiSlideService({
      presentations,
      settings: async () => settingsWith(true),
      ai: {
        updateConfig: (c) => void configs.push(c),
        chat: async (text, options) => {
          calls.push({ text, options: options as Record<string, unknown> });
          return answer();
        },
      },
      log: { info: () => {}, warn: (...a: unknown[]) => void warnings.push(a), error: () => {} },
    });
    const long = `Head\n\n${"x".repeat(4100)}\n\nTail`;
    expect((await service.breakdownContent(`  ${long}  `, { targetCount: 7 })).map((s) => s.caption)).toEqual(["Grace"]);
    expect(calls[0].text).toBe(`Context / Information:\n\n${long.slice(0, 4000)}`);
    expect(calls[0].options).toMatchObject({ jsonMode: true, temperature: 0.6, maxTokens: 2000 });
    expect(String(calls[0].options.system).split("\n")[3]).toBe("Generate EXACTLY 7 slides.");
    expect(configs[0]).toEqual({ key: { present: true, length: 24 }, model: "text/model", baseURL: "http://127.0.0.1:9/v1", referer: "https://kivodex.app" });

    answer = () => "no JSON here";
    expect((await service.breakdownContent(long)).map((s) => s.caption)).toEqual(["Head", "x".repeat(60), "Tail"]);
    expect(warnings).toHaveLength(0);
    answer = () => {
      throw new Error("service down");
    };
    expect((await service.breakdownContent(long)).map((s) => s.caption)).toEqual(["Head", "x".repeat(60), "Tail"]);
    expect(warnings[0]).toEqual(["[AiSlideService] LLM breakdown failed, using heuristic fallback:", "service down"]);
    await expect(service.breakdownContent("  \n ")).rejects.toThrow("Please enter or paste some content first.");
  });

  it("splits without a request when no key is stored", async () => {
    const service = new AiSlideService({
      presentations,
      settings: async () => settingsWith(false),
      ai: { updateConfig: () => { throw new Error("no request expected"); }, chat: async () => { throw new Error("no request expected"); } },
    });
    expect((await service.breakdownContent("A\n\nB", { maxSlides: 1 })).map((s) => s.caption)).toEqual(["A"]);
  });
});

describe("generateFromSpecs", () => {
  let host: FakeHost;
  let key: boolean;
  let stored: { name: string; images: string[] }[];
  let imageReply: (n: number, args: Record<string, unknown>) => unknown;
  let logs: string[];

  const service = () => {
    const ipc = createIpcRenderer(host);
    return new AiSlideService({
      bridge: () => ipc,
      settings: async () => ({
        key: { present: key, length: key ? 20 : 0 }, textModel: AI_DEFAULTS.textModel, imageModel: "image/model",
        baseURL: AI_DEFAULTS.baseURL, referer: AI_DEFAULTS.referer, lyricsModel: AI_DEFAULTS.lyricsModel,
      }),
      presentations: {
        createFromImages: async (name, images) => {
          stored.push({ name, images });
          return { id: "p1", name, slideCount: images.length } as Presentation;
        },
      },
      compose: async (bg, caption, template, subtitle, _o, ratio) => `jpeg:${caption}|${subtitle ?? ""}|${template.id}|${ratio}|${bg.length}`,
      loadReferences: async (paths) => paths.map((p) => `ref:${p}`),
      log: { info: (m) => void logs.push(m), warn: (m) => void logs.push(m), error: (m, d) => void logs.push(`${m} ${d}`) },
      newRequestId: (() => {
        let n = 0;
        return () => `req-${++n}`;
      })(),
    });
  };
  const images = () => host.calls.filter((c) => c.cmd === "kivo_openrouter_image").map((c) => c.args as Record<string, unknown>);

  beforeEach(() => {
    host = new FakeHost();
    key = true;
    stored = [];
    logs = [];
    imageReply = () => PNG;
    let n = 0;
    host.reply = (cmd, args) => (cmd === "kivo_openrouter_image" ? imageReply(++n, args as Record<string, unknown>) : null);
  });

  it("renders at most 10 slides with a caption and stores them under the first caption's name", async () => {
    const specs = Array.from({ length: 12 }, (_, i) => spec(i + 1, `Slide "${i + 1}" of the morning series on grace and mercy`));
    specs.unshift(spec(0, "   "));
    const progress: SlideProgress[] = [];
    const slides: number[] = [];
    const r = await service().generateFromSpecs(specs, "template_2", (p) => progress.push(p), (s) => slides.push(s));
    expect(r).toMatchObject({ generated: 10, requested: 10 });
    expect(slides).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
    expect(stored[0].name).toBe("Slide 1 of the morning series on grace a (AI)");
    expect(stored[0].images[0]).toBe(`jpeg:Slide "1" of the morning series on grace and mercy||template_2|16:9|${PNG.length}`);
    expect(progress.slice(0, 3)).toEqual([
      { current: 1, total: 10, stage: "generating" }, { current: 1, total: 10, stage: "compositing" }, { current: 2, total: 10, stage: "generating" },
    ]);
    expect(progress.at(-1)).toEqual({ current: 10, total: 10, stage: "saving" });
    const first = images()[0];
    expect(first).toMatchObject({ model: "image/model", aspectRatio: "16:9", requestId: "req-1" });
    expect(first).not.toHaveProperty("apiKey");
    expect(first.referenceImages).toEqual([1, 2, 3, 4].map((n) => `ref:/assets/slide-templates/template_2/${n}.jpg`));
    expect(first.prompt).toBe(
      "A 16:9 widescreen background image for a presentation slide. picture 1. Style: " + SLIDE_TEMPLATES[1].promptStyle + "." +
        " The attached images are sample slides from the chosen design template — closely match their visual style, palette, layout language and mood." +
        " Absolutely no text, no words, no letters, no captions in the image. Composition with clear space for a title overlay.",
    );
  });

  it("counts only the slides with a caption", async () => {
    const progress: SlideProgress[] = [];
    const specs = [spec(1, ""), spec(2, "Two"), spec(3, "  "), spec(4, "Four", "sub"), spec(5, "Five")];
    const r = await service().generateFromSpecs(specs, "template_1", (p) => progress.push(p));
    expect(r.requested).toBe(3);
    expect(progress[0]).toEqual({ current: 1, total: 3, stage: "generating" });
    expect(stored[0].images.map((i) => i.split("|").slice(0, 2).join("|"))).toEqual(["jpeg:Two|", "jpeg:Four|sub", "jpeg:Five|"]);
    await expect(service().generateFromSpecs([spec(1, " ")], "template_1")).rejects.toThrow("Add at least one slide with a heading.");
  });

  it("a stop during slide 3 keeps two slides and cancels the request in flight", async () => {
    const stop = new AbortController();
    imageReply = (n, args) => {
      if (n < 3) return PNG;
      // The service hangs until the core is told to cancel this request.
      return new Promise((_resolve, reject) => {
        host.reply = (cmd, a) => {
          if (cmd === "kivo_ai_cancel" && (a as { requestId: string }).requestId === args.requestId) reject("The AI image request was cancelled");
          return null;
        };
        stop.abort();
      });
    };
    const specs = [1, 2, 3, 4, 5].map((i) => spec(i, `S${i}`));
    const r = await service().generateFromSpecs(specs, "template_1", undefined, undefined, "16:9", () => stop.signal.aborted, stop.signal);
    expect(r).toMatchObject({ generated: 2, requested: 5 });
    expect(stored[0].images).toHaveLength(2);
    expect(host.calls.filter((c) => c.cmd === "kivo_ai_cancel")).toEqual([{ cmd: "kivo_ai_cancel", args: { requestId: "req-3" } }]);
    expect(logs.some((l) => l.includes("failed"))).toBe(false);
  });

  it("a stop before the first slide makes nothing", async () => {
    await expect(service().generateFromSpecs([spec(1, "A")], "template_1", undefined, undefined, "16:9", () => true)).rejects.toThrow(
      "No slides could be generated.",
    );
    expect(logs).toContain("[AiSlideService] Generation cancelled by user at slide 1");
    expect(images()).toHaveLength(0);
  });

  it.each<[string, (n: number) => unknown, string | number]>([
    ["a rejection at slide 1", () => { throw "The AI service refused the key as unauthorized (HTTP 401)"; },
      "No slides could be generated. The AI service could not make a background: The AI service refused the key as unauthorized (HTTP 401)"],
    ["a rejection at slide 4", (n) => { if (n === 4) throw "Rate limited"; return PNG; }, 3],
    ["an https address", () => "https://images.example/one.png", "Image model did not return a valid image."],
    ["a data URL of text", () => "data:text/plain;base64,aGVsbG8=", "Image model did not return a valid image."],
    ["a PNG type over JPEG bytes", () => "data:image/png;base64," + JPEG.split(",")[1], "Image model did not return a valid image."],
    ["broken base64", () => "data:image/png;base64,iVBOR*w0K", "Image model did not return a valid image."],
    ["no reply", () => null, "Image model did not return a valid image."],
  ])("%s", async (_name, reply, outcome) => {
    imageReply = reply;
    const run = service().generateFromSpecs([1, 2, 3, 4, 5].map((i) => spec(i, `S${i}`)), "template_1");
    if (typeof outcome === "number") {
      expect(await run).toMatchObject({ generated: outcome, requested: 5 });
      expect(logs).toContain("[AiSlideService] Slide 4 failed: Rate limited");
    } else await expect(run).rejects.toThrow(outcome);
  });

  it("takes JPEG and WebP replies", () => {
    expect([PNG, JPEG, WEBP].map(isImageDataUrl)).toEqual([true, true, true]);
  });

  it("falls back to Bold Mono and the widescreen canvas, passing the ratio on", async () => {
    await service().generateFromSpecs([spec(1, "A")], "template_9", undefined, undefined, "5:4");
    const [args] = images();
    expect(args.aspectRatio).toBe("5:4");
    expect(String(args.prompt).startsWith("A 16:9 widescreen background image")).toBe(true);
    expect(String(args.prompt)).toContain(SLIDE_TEMPLATES[0].promptStyle);
    expect(stored[0].images[0]).toContain("|template_1|5:4|");
  });

  it("without a key fails before any request, and without a bridge fails the slide", async () => {
    key = false;
    await expect(service().generateFromSpecs([spec(1, "A")], "template_1")).rejects.toThrow("AI slides need an AI key: add one in Settings → AI Service");
    expect(images()).toHaveLength(0);
    key = true;
    const bare = new AiSlideService({ presentations: { createFromImages: async (name) => ({ id: "p1", name, slideCount: 0 }) as Presentation }, bridge: () => undefined, settings: async () => ({ key: { present: true, length: 3 } }) as AiSettings, loadReferences: async () => [] });
    await expect(bare.generateFromSpecs([spec(1, "A")], "template_1")).rejects.toThrow("IPC bridge is not available.");
  });

  it("names a deck of only quotes AI Slides", async () => {
    await service().generateFromSpecs([spec(1, '""')], "template_1");
    expect(stored[0].name).toBe("AI Slides (AI)");
  });
});

describe("the slide layout", () => {
  // Every character is 0.5 em wide.
  const measure = (font: string, text: string) => text.length * Number(/(\d+)px/.exec(font)![1]) * 0.5;
  const style = SLIDE_TEMPLATES[1].caption; // left, lower, no capitals
  const limit = 1920 - 280;

  it("keeps 150 px for a headline of four lines", () => {
    // At 150 px a line holds 21 characters: four lines of 20.
    const caption = ["a".repeat(20), "b".repeat(20), "c".repeat(20), "d".repeat(20)].join(" ");
    const l = layoutSlide({ width: 1920, height: 1080, caption, style }, measure);
    expect(l.headline.size).toBe(150);
    expect(l.headline.lines).toHaveLength(4);
    expect(l.headline.font).toBe("500 150px 'Helvetica Neue', Arial, sans-serif");
    expect(l.baseline).toBeCloseTo(1080 - 110 - 4 * 165 + 165 * 0.8);
    expect(l.x).toBe(140);
  });

  it("drops to 56 px for a headline that needs five lines at 62 px", () => {
    const word = "w".repeat(Math.floor(limit / 31) + 1); // wider than the line at 62 px, so one word a line
    const caption = Array(5).fill(word).join(" ");
    const l = layoutSlide({ width: 1920, height: 1080, caption, style }, measure);
    expect(l.headline.size).toBe(56);
    expect(l.headline.lines).toHaveLength(5);
  });

  it("keeps the first two lines of a three-line subtitle and centres a centred template", () => {
    const sub = ["x".repeat(50), "y".repeat(50), "z".repeat(50)].join(" "); // 60 px: one word a line
    const t4 = SLIDE_TEMPLATES[3].caption;
    const l = layoutSlide({ width: 1920, height: 1080, caption: "Hope", subtitle: sub + " " + sub, style: t4 }, measure);
    expect(l.headline.size).toBe(150);
    expect(l.subtitle!.size).toBe(60);
    expect(l.subtitle!.font).toBe("400 60px 'Poppins', 'Helvetica Neue', Arial, sans-serif");
    expect(l.subtitle!.lines).toHaveLength(2);
    expect(l.subtitle!.color).toBe("#e8875a");
    const block = 165 + 2 * 60 * 1.2 + 150 * 0.35;
    expect(l.baseline).toBeCloseTo((1080 - block) / 2 + 165 * 0.8);
    expect([l.x, l.textAlign]).toEqual([960, "center"]);
    expect(l.gradient.map((g) => g.offset)).toEqual([0, 1]);
  });

  it("wraps greedily and leaves a too-wide word alone on its line", () => {
    const w = (s: string) => s.length;
    expect(wrapText("  aa bb   cc dddddddddd ee ", 5, w)).toEqual(["aa bb", "cc", "dddddddddd", "ee"]);
    expect(wrapText("   ", 5, w)).toEqual([]);
  });

  it("draws capitals for an upper-case template unless overridden", () => {
    const mono = SLIDE_TEMPLATES[0].caption;
    expect(layoutSlide({ width: 1920, height: 1080, caption: "Grace", style: mono }, measure).headline.lines).toEqual(["GRACE"]);
    expect(layoutSlide({ width: 1920, height: 1080, caption: "Grace", style: mono, upper: false }, measure).headline.lines).toEqual(["Grace"]);
  });
});
