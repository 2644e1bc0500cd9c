// The slide wizard over the real slide service, with a recording host for the image command and
// a stand-in for the canvas: readiness, the samples, the manual editor, the storyboard, and the
// outcomes of a generation.
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createIpcRenderer } from "../../bridge/bridge";
import { FakeHost } from "../../bridge/fakeHost";
import type { Presentation } from "../presentationService";
import { AI_DEFAULTS, type AiSettings } from "../../settings/aiSettings";
import { AiSlideService } from "../../ai/AiSlideService";
import { AiSlideWizard, TEMPLATE_STORAGE_KEY, type WizardNotify } from "./AiSlideWizard";

const PNG = "data:image/png;base64," + btoa("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10");

let host: FakeHost;
let settings: () => Promise<AiSettings>;
let toasts: [keyof WizardNotify, string][];
let stored: { name: string; images: string[] }[];
let closed: number;
let succeeded: Presentation[];
let chats: { text: string; system?: string }[];
let chatAnswer: string | Error;

const aiSettings = (present: boolean): AiSettings => ({
  key: { present, length: present ? 20 : 0 }, textModel: AI_DEFAULTS.textModel, imageModel: AI_DEFAULTS.imageModel,
  baseURL: AI_DEFAULTS.baseURL, referer: AI_DEFAULTS.referer, lyricsModel: AI_DEFAULTS.lyricsModel,
});

function open() {
  const ipc = createIpcRenderer(host);
  const service = new AiSlideService({
    bridge: () => ipc,
    settings: () => settings(),
    presentations: {
      createFromImages: async (name, images) => {
        stored.push({ name, images });
        return { id: `p${stored.length}`, name, slideCount: images.length };
      },
    },
    compose: async (_bg, caption) => `data:image/jpeg;base64,${btoa(caption)}`,
    loadReferences: async () => [],
    ai: {
      updateConfig: () => {},
      chat: async (text, options) => {
        chats.push({ text, system: options?.system });
        if (chatAnswer instanceof Error) throw chatAnswer;
        return chatAnswer;
      },
    },
    log: { info: () => {}, warn: () => {}, error: () => {} },
  });
  const record = (kind: keyof WizardNotify) => (m: string) => void toasts.push([kind, m]);
  const notify: WizardNotify = { success: record("success"), error: record("error"), info: record("info"), warning: record("warning") };
  return render(
    <AiSlideWizard aspectRatio="16:9" service={service} notify={notify} onClose={() => void (closed += 1)} onSuccess={(p) => void succeeded.push(p)} />,
  );
}

const button = (name: string | RegExp) => screen.getByRole("button", { name }) as HTMLButtonElement;
const manualMode = () => fireEvent.click(screen.getByRole("tab", { name: "Manual Editor" }));
const headingFields = () => screen.getAllByPlaceholderText("Slide heading (displayed in big bold letters)") as HTMLInputElement[];
const noteFields = () => screen.getAllByPlaceholderText("Notes or context driving the background imagery (optional)…") as HTMLTextAreaElement[];

/** Types headed entries into the manual editor and opens the storyboard. */
function manualStoryboard(headings: string[]) {
  manualMode();
  headings.forEach((h, i) => {
    if (i > 0) fireEvent.click(button("Add Slide"));
    fireEvent.change(headingFields()[i], { target: { value: h } });
  });
  fireEvent.click(button("Review Storyboard"));
}

beforeEach(() => {
  host = new FakeHost();
  let n = 0;
  host.reply = (cmd) => (cmd === "kivo_openrouter_image" ? (++n, PNG) : null);
  settings = async () => aiSettings(true);
  toasts = [];
  stored = [];
  closed = 0;
  succeeded = [];
  chats = [];
  chatAnswer = "";
  window.localStorage.clear();
});

afterEach(() => cleanup());

describe("readiness", () => {
  it("without a key says so and disables the three actions", async () => {
    let answer!: (s: AiSettings) => void;
    settings = () => new Promise((r) => (answer = r));
    open();
    // Until the check answers the wizard counts as ready: reach the storyboard meanwhile.
    manualStoryboard(["Welcome"]);
    expect(button("Generate 1 Slide").disabled).toBe(false);
    answer(aiSettings(false));
    await screen.findByText("AI slides need an AI key: add one in Settings → AI Service");
    expect(button("Generate 1 Slide").disabled).toBe(true);
    fireEvent.click(button("Back"));
    expect(button("Review Storyboard").disabled).toBe(true);
    fireEvent.click(screen.getByRole("tab", { name: "Smart Paste (AI Breakdown)" }));
    fireEvent.change(screen.getByLabelText("Slide content"), { target: { value: "Some notes" } });
    expect(button("Break Down with AI").disabled).toBe(true);
    // Templates and samples still work.
    fireEvent.click(screen.getByText("Editorial"));
    expect(window.localStorage.getItem(TEMPLATE_STORAGE_KEY)).toBe("template_2");
  });
});

describe("the input step", () => {
  it("loads samples into the manual editor", () => {
    open();
    manualMode();
    fireEvent.click(screen.getByRole("button", { name: "[Business] Q3 Performance Review" }));
    expect(headingFields().map((f) => f.value)).toEqual([
      "Quarterly Business Review — Q3 2026", "Revenue Performance:", "Product Milestones:", "Market Expansion:", "Team & Operations:", "Q4 Outlook:",
    ]);
    expect(noteFields()[0].value).toBe("");
    expect(noteFields()[1].value).toMatch(/^Total revenue reached \$4\.8M.*…$/);
    expect(noteFields()[1].value.length).toBeLessThanOrEqual(100);
    expect(toasts).toContainEqual(["success", "Loaded sample into slides: Q3 Performance Review"]);
    screen.getByText("6 / 10 Slides");

    fireEvent.click(screen.getByRole("button", { name: "[Product] Product Launch Deck" }));
    expect(headingFields()).toHaveLength(10);
    expect(headingFields()[4].value).toBe("Unified timeline for projects, tasks and deadlines");
    expect(button("Maximum 10 slides reached").disabled).toBe(true);
  });

  it("shows the word counter in red over 150 words and still uses the notes in full", () => {
    open();
    manualMode();
    const notes = Array.from({ length: 200 }, (_, i) => `word${i}`).join(" ");
    fireEvent.change(headingFields()[0], { target: { value: "  Grace  " } });
    fireEvent.change(noteFields()[0], { target: { value: notes } });
    const counter = screen.getByText("200 / 150 words");
    expect(counter.hasAttribute("data-over")).toBe(true);
    expect(button(/Remove slide 1/).disabled).toBe(true);
    fireEvent.click(button("Review Storyboard"));
    expect((screen.getByPlaceholderText("Headline") as HTMLInputElement).value).toBe("Grace");
    expect((screen.getByPlaceholderText("Supporting detail or reference") as HTMLInputElement).value).toBe(notes.slice(0, 120));
    expect(screen.getByText(/^Art Direction:/).textContent).toBe(`Art Direction: Grace. ${notes}`);
  });

  it("breaks pasted text down into the storyboard", async () => {
    chatAnswer = `Sure! {"slides":[{"caption":"Hope Rising","subtitle":"Romans 5:5","visualPrompt":"sunrise"},{"caption":"Faith"}]}`;
    open();
    fireEvent.change(screen.getByLabelText("Slide content"), { target: { value: "Hope\n\nFaith\n\nLove" } });
    screen.getByText("3 words · 17 characters");
    fireEvent.click(button("5"));
    fireEvent.click(button("Break Down with AI"));
    await screen.findByText("Review & Refine Storyboard");
    expect(toasts).toContainEqual(["success", "Structured 2 slides from your content"]);
    screen.getByText("The AI structured your context into 2 slides. Tweak any headlines or subtitles before generating.");
    expect(chats[0].system!.split("\n")[3]).toBe("Generate EXACTLY 5 slides.");
    expect(screen.getByText(/^Art Direction:/, { selector: "[title=sunrise]" }).textContent).toBe("Art Direction: sunrise");
    // Back keeps the text; an answer without slides, or a failed request, gives the basic split,
    // and the storyboard and the toast say so instead of crediting the AI.
    for (const [answer, reason] of [
      ["nothing useful", "its answer held no slides"],
      [new Error("429 Rate limit exceeded"), "429 Rate limit exceeded"],
    ] as const) {
      fireEvent.click(button("Back to Content"));
      expect((screen.getByLabelText("Slide content") as HTMLTextAreaElement).value).toBe("Hope\n\nFaith\n\nLove");
      chatAnswer = answer;
      toasts = [];
      fireEvent.click(button("Break Down with AI"));
      await screen.findByText("Generate 3 Slides");
      screen.getByText(`The AI could not structure your content (${reason}), so your text was split into 3 slides at its paragraphs. Tweak any headlines or subtitles before generating.`);
      expect(screen.queryByText(/The AI structured your context/)).toBeNull();
      expect(toasts).toEqual([["warning", `The AI could not structure your content (${reason}); your text was split into 3 slides instead.`]]);
    }
  });

  it("remembers the template choice and ignores an unknown stored one", () => {
    window.localStorage.setItem(TEMPLATE_STORAGE_KEY, "template_7");
    const first = open();
    screen.getByText("Template: Bold Mono · 16:9");
    fireEvent.click(screen.getByText("Modern Deck"));
    expect(window.localStorage.getItem(TEMPLATE_STORAGE_KEY)).toBe("template_4");
    first.unmount();
    open();
    screen.getByText("Template: Modern Deck · 16:9");
    expect(screen.getByRole("button", { name: /Modern Deck/ }).getAttribute("aria-pressed")).toBe("true");
  });
});

describe("the storyboard and the generation", () => {
  it("renumbers the cards after a removal", () => {
    open();
    manualStoryboard(["A", "B", "C", "D"]);
    const cards = () => [...document.querySelectorAll(".kivo-aiw-card[data-slide]")];
    expect(cards()).toHaveLength(4);
    fireEvent.click(within(cards()[1] as HTMLElement).getByRole("button", { name: "Remove slide" }));
    expect(cards().map((c) => c.querySelector("strong")!.textContent)).toEqual(["Slide 1", "Slide 2", "Slide 3"]);
    expect(cards().map((c) => c.querySelector(".kivo-aiw-num")!.textContent)).toEqual(["01", "02", "03"]);
    expect(screen.getAllByPlaceholderText("Headline").map((f) => (f as HTMLInputElement).value)).toEqual(["A", "C", "D"]);
    fireEvent.click(button("Add Slide (4 of 10)"));
    expect(screen.getAllByPlaceholderText("Headline").map((f) => (f as HTMLInputElement).value).at(-1)).toBe("Slide 4");
    button("Generate 4 Slides");
  });

  it("a stop keeps the finished slides with the information toast", async () => {
    let n = 0;
    host.reply = (cmd, args) => {
      if (cmd !== "kivo_openrouter_image") return null;
      n += 1;
      if (n < 3) return PNG;
      const id = (args as { requestId: string }).requestId;
      return new Promise((_r, reject) => {
        host.reply = (c, a) => {
          if (c === "kivo_ai_cancel" && (a as { requestId: string }).requestId === id) reject("The AI image request was cancelled");
          return null;
        };
      });
    };
    open();
    manualStoryboard(["One", "Two", "Three", "Four", "Five"]);
    fireEvent.click(button("Generate 5 Slides"));
    await screen.findByText("Generating visual background 3 of 5…");
    expect(document.querySelectorAll("[data-state=done]")).toHaveLength(2);
    expect(document.querySelector("[data-slide='3']")!.textContent).toContain("Rendering Artwork…");
    expect(document.querySelector("[data-slide='4']")!.textContent).toContain("Queued");
    // A close request is ignored while generating.
    fireEvent.click(button("Close modal"));
    expect(closed).toBe(0);
    fireEvent.click(button("Stop & Keep Completed"));
    await waitFor(() => expect(closed).toBe(1));
    expect(toasts).toContainEqual(["info", "Stopping generation and preserving completed slides…"]);
    expect(toasts.at(-1)).toEqual(["info", "Stopped generation. Saved 2 completed slides."]);
    expect(stored[0].images).toHaveLength(2);
    expect(succeeded.map((p) => p.name)).toEqual(["One (AI)"]);
  });

  it("a failed first image returns to the storyboard", async () => {
    host.reply = (cmd) => {
      if (cmd === "kivo_openrouter_image") throw "OpenRouter image request failed";
      return null;
    };
    open();
    manualStoryboard(["One", "Two"]);
    fireEvent.click(button("Generate 2 Slides"));
    await waitFor(() => expect(toasts).toContainEqual(["error", "No slides could be generated. The AI service could not make a background: OpenRouter image request failed"]));
    screen.getByText("Review & Refine Storyboard");
    expect(screen.getAllByPlaceholderText("Headline").map((f) => (f as HTMLInputElement).value)).toEqual(["One", "Two"]);
    expect(closed).toBe(0);
  });

  it("skips a cleared caption and warns when not every slide was made", async () => {
    let n = 0;
    host.reply = (cmd) => {
      if (cmd !== "kivo_openrouter_image") return null;
      n += 1;
      if (n === 2) throw "Rate limited";
      return PNG;
    };
    open();
    manualStoryboard(["One", "Two", "Three"]);
    fireEvent.change(screen.getAllByPlaceholderText("Headline")[0], { target: { value: " " } });
    fireEvent.click(button("Generate 3 Slides"));
    await waitFor(() => expect(closed).toBe(1));
    expect(toasts.at(-1)).toEqual(["warning", "Generated 1 of 2 slides — saved what completed."]);
    expect(stored[0].name).toBe("Two (AI)");
  });
});
