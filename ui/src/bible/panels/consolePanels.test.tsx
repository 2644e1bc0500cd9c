import "fake-indexeddb/auto";
import { afterAll, afterEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { LeftPanel, SubPanel } from "../../console/panels";
import { ConsoleStore } from "../../console/consoleState";
import { makeModel } from "../../live/test/fixture";

afterEach(() => {
  cleanup();
  localStorage.clear();
});

// The panels start their version and catalogue reads at mount; let those settle while the page
// environment still exists, so that none of them ends after it is torn down.
afterAll(async () => {
  await new Promise((resolve) => setTimeout(resolve, 300));
});

describe("console Bible panels", () => {
  it("a tab without a sub panel of its own says so there, while its library tab is built", async () => {
    const { model } = await makeModel();
    const store = new ConsoleStore();
    act(() => model.selectTab("games"));
    render(
      <>
        <LeftPanel model={model} store={store} />
        <SubPanel model={model} store={store} kind="games" context="g1" />
      </>,
    );
    // Only the sub panel has nothing for games; the library panel holds the Games tab itself.
    expect(screen.getAllByText("Games is not available yet.")).toHaveLength(1);
  });

  it("the picker's download link opens the style settings at the Bible downloads; the style button at the Bible settings", async () => {
    const { model } = await makeModel();
    const store = new ConsoleStore();
    act(() => model.selectTab("bible"));
    render(<LeftPanel model={model} store={store} />);
    fireEvent.click(screen.getByTitle("Open Bible Translations"));
    fireEvent.click(await screen.findByRole("button", { name: "Download More Translations" }));
    expect(store.getState().dialogs.style).toEqual({ open: true, section: "bible", subTab: "download" });
    expect(screen.queryByRole("dialog", { name: "Bible Translations Subpanel" })).toBeNull();
    store.closeStyle();
    fireEvent.click(screen.getByTitle("Bible Style Settings"));
    expect(store.getState().dialogs.style).toEqual({ open: true, section: "bible", subTab: "settings" });
  });
});
