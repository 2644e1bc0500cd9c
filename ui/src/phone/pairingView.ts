// The header's connection line and the PIN screen: four digit boxes, the server's status, the Pair
// button and the pairing error. A PIN in the page's address pairs without a tap.
import { $ } from "./dom";
import type { PhoneSession, PhoneState, Tone } from "./session";

const TONES: Record<Tone, string> = { green: "var(--green-live)", red: "var(--red-live)", yellow: "var(--yellow-clear)" };

const pinInputs = () => [...document.querySelectorAll<HTMLInputElement>(".pin-digit")];
const pinValue = () => pinInputs().map((i) => i.value.trim()).join("");
const pairButton = () => $<HTMLButtonElement>("pin-submit");

function showLink({ link }: PhoneState) {
  $("status-text").textContent = link.text;
  $("status-dot").className = `status-dot ${link.state}`;
}

function showServer({ server }: PhoneState) {
  const s = $("pin-status");
  s.textContent = server.text;
  s.style.color = TONES[server.tone];
}

function showPairing({ pairing }: PhoneState) {
  $("pin-screen").classList.toggle("hidden", !pairing.shown);
  const e = $("pin-error");
  if (pairing.error !== null) e.textContent = pairing.error;
  e.style.opacity = pairing.error === null ? "0" : "1";
}

export function mountPairing(session: PhoneSession) {
  const refreshPairButton = () => {
    pairButton().disabled = pinValue().length !== 4;
  };
  const submitPin = () => {
    const pin = pinValue();
    if (pin.length === 4) session.pair(pin);
  };

  session.subscribe((topic, state) => {
    if (topic === "link") showLink(state);
    else if (topic === "server") showServer(state);
    else if (topic === "reachable") pairButton().disabled = !state.reachable;
    else if (topic === "pairing") showPairing(state);
  });

  $("port-text").textContent = `Port ${location.port || "3000"}`;
  const inputs = pinInputs();
  inputs.forEach((input, i) => {
    // A digit typed into a filled box replaces it.
    input.addEventListener("focus", () => input.select());
    input.addEventListener("input", () => {
      input.value = input.value.replace(/\D/g, "").slice(0, 1);
      if (input.value && i < inputs.length - 1) inputs[i + 1].focus();
      refreshPairButton();
    });
    input.addEventListener("keydown", (e) => {
      if (e.key === "Backspace" && !input.value && i > 0) {
        inputs[i - 1].value = "";
        inputs[i - 1].focus();
        refreshPairButton();
        e.preventDefault();
      } else if (e.key === "Enter" && pinValue().length === 4) {
        submitPin();
      }
    });
    input.addEventListener("paste", (e) => {
      e.preventDefault();
      const digits = (e.clipboardData?.getData("text") ?? "").replace(/\D/g, "").slice(0, 4);
      if (!digits) return;
      inputs.forEach((box, k) => (box.value = digits[k] ?? ""));
      inputs[Math.min(digits.length, 3)].focus();
      refreshPairButton();
      if (digits.length === 4) setTimeout(submitPin, 100);
    });
  });
  pairButton().addEventListener("click", submitPin);

  return {
    /** Takes a PIN from the page's address (`?pin=1234`) and pairs with it; the PIN leaves the address bar and the history. */
    pairFromAddress() {
      const pin = new URLSearchParams(location.search).get("pin");
      if (pin === null) return;
      const url = new URL(location.href);
      url.searchParams.delete("pin");
      history.replaceState(history.state, "", url.pathname + url.search + url.hash);
      if (pin.length === 4) {
        inputs.forEach((box, i) => (box.value = pin[i]));
        pairButton().disabled = false;
        setTimeout(submitPin, 100);
      }
    },
  };
}
