// The page side of the game scenes (game_scenes.json), for the browser tests, the desktop tests and
// the games bench alike: one expression, an object whose functions run in a page. The caller
// evaluates `(<this file>).name(args)` in the page and reads the answer.
// - step(step): one step of a scene in the console; true once done, false when what it acts on is
//   not there yet (nothing was done: the caller tries again, within its own bound).
// - atRest(scope): the game's canvas under `scope` ("" on an output, ".kivo-preview-panel " in the
//   console) rests: nobody has played for a while and its looping decorations are paused.
// - watch(scope) and report(): from watch on, what the game under `scope` draws: the animation
//   frames the page asks for, the changes of the game's elements (counted per batch, as the page's
//   work delivers them: one render is one batch), and, at report, the animations that loop forever
//   and are running.
({
  async step(step) {
    const all = (sel) => [...document.querySelectorAll(sel)];
    const withText = (sel, text) => all(sel).filter((e) => text === undefined || e.textContent.trim() === text);
    if (step.live) {
      const card = document.querySelector(`.kivo-game-card[data-game='${step.live}']`);
      if (!card) {
        document.querySelector(".kivo-header-tab[data-tab='games']")?.click();
        return false;
      }
      // Two clicks on one card, as an operator's double click previews it and puts it live.
      card.click();
      card.click();
      return true;
    }
    if (step.click) {
      const el = withText(step.click, step.text).find((e) => !e.disabled);
      if (!el) return false;
      for (let i = 0; i < (step.times ?? 1); i++) el.click();
      return true;
    }
    if (step.fill) {
      const fields = all(step.fill);
      if (fields.length < step.values.length) return false;
      step.values.forEach((value, i) => {
        const el = fields[i];
        const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
        Object.getOwnPropertyDescriptor(proto, "value").set.call(el, value);
        el.dispatchEvent(new Event("input", { bubbles: true }));
      });
      return true;
    }
    if (step.wait) return withText(step.wait, step.text).length > 0;
    if (step.blur) {
      document.activeElement?.blur?.();
      return true;
    }
    throw new Error(`unknown step ${JSON.stringify(step)}`);
  },

  atRest(scope) {
    return !!document.querySelector(`${scope}.game-scaler[data-still]`);
  },

  watch(scope) {
    const stage = document.querySelector(`${scope}.game-scaler`)?.closest(".kivo-game-stage");
    if (!stage) return false;
    const w = window;
    w.__gameWatch?.observer.disconnect();
    const seen = { stage, since: performance.now(), rafs: 0, batches: 0, records: 0 };
    if (!w.__gameWatchRaf) {
      const raf = w.requestAnimationFrame.bind(w);
      w.__gameWatchRaf = true;
      w.requestAnimationFrame = (fn) => {
        if (w.__gameWatch) w.__gameWatch.rafs += 1;
        return raf(fn);
      };
    }
    seen.observer = new MutationObserver((records) => {
      seen.batches += 1;
      seen.records += records.length;
    });
    seen.observer.observe(stage, { subtree: true, childList: true, characterData: true, attributes: true });
    w.__gameWatch = seen;
    return true;
  },

  report() {
    const seen = window.__gameWatch;
    if (!seen) return null;
    const loops = document.getAnimations()
      .filter((a) => a.playState === "running" && a.effect?.getComputedTiming().endTime === Infinity && seen.stage.contains(a.effect.target))
      .map((a) => `${a.animationName ?? a.transitionProperty ?? "animation"} on .${[...a.effect.target.classList].join(".")}`);
    return { ms: Math.round(performance.now() - seen.since), rafs: seen.rafs, batches: seen.batches, records: seen.records, loops, still: seen.stage.querySelector(".game-scaler[data-still]") !== null };
  },
})
