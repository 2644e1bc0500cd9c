// An output page: transparent apart from a red bar at the bottom for the
// lower third, black behind the bar for the others. Reports once painted.
const type = new URLSearchParams(location.hash.split("?")[1] ?? "").get("type") ?? "main";
if (type !== "lowerthird") document.body.classList.add("opaque");
requestAnimationFrame(() =>
  requestAnimationFrame(() => window.__kivoHost.invoke("test_report", { key: "painted", value: type })),
);
