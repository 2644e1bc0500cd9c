// The console's files in the real desktop windows: a PDF chosen in the Slides tab is drawn by the
// page's PDF renderers (module workers drawing on OffscreenCanvas) into picture slides, pages that
// need pdf.js's data files among them; a damaged bookmarks.json at start is set aside and the
// console says where; the output switches follow the open windows across a session open and a
// reload.
#include "console_gui/console_windows.hpp"


// The Slides tab starts the renderers; a three-page PDF (two widths) chosen right after is drawn by
// them, not by the page's own fallback, into three JPEG slides of the pages' shapes.
TEST_F(ConsoleInTheWindows, APdfChosenInTheSlidesTabIsDrawnByThePdfRenderersIntoSlides) {
  ASSERT_NO_FATAL_FAILURE(open_slides_with_renderers());
  p_->call(R"(
    const objects = ['<< /Type /Catalog /Pages 2 0 R >>', null, '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>'];
    const kids = [];
    for (const [i, width] of [[1, 640], [2, 640], [3, 480]]) {
      objects.push(window.__stream(`BT /F1 96 Tf 120 200 Td (Page ${i}) Tj ET`));
      objects.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${width} 360] /Contents ${objects.length} 0 R /Resources << /Font << /F1 3 0 R >> >> >>`);
      kids.push(`${objects.length} 0 R`);
    }
    objects[1] = `<< /Type /Pages /Kids [${kids.join(' ')}] /Count ${kids.length} >>`;
    window.__choose('Three.pdf', window.__pdf(objects));
    return true;)");
  ASSERT_TRUE(p_->wait_for("return [...document.querySelectorAll('.kivo-ppt-item')].some((e) => e.textContent.includes('Three'));", 60s))
      << p_->call("return window.__warnings;").dump();
  json slides = p_->call(R"(
    const db = await new Promise((resolve, reject) => { const o = indexedDB.open('KivoWorshipDB'); o.onsuccess = () => resolve(o.result); o.onerror = () => reject(o.error); });
    const tx = db.transaction(['presentations', 'presentationSlides'], 'readonly');
    const all = (store) => new Promise((resolve) => { const r = tx.objectStore(store).getAll(); r.onsuccess = () => resolve(r.result); });
    const record = (await all('presentations')).find((p) => p.name === 'Three');
    const own = (await all('presentationSlides')).filter((s) => s.presentationId === record?.id).sort((a, b) => a.slideIndex - b.slideIndex);
    const sizes = await Promise.all(own.map((s) => new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve([s.html.slice(0, 23), img.naturalWidth, img.naturalHeight]);
      img.onerror = () => resolve([s.html.slice(0, 23), 0, 0]);
      img.src = s.html;
    })));
    db.close();
    return sizes;)");
  EXPECT_EQ(slides, json::parse(R"([["data:image/jpeg;base64,", 1280, 720], ["data:image/jpeg;base64,", 1280, 720], ["data:image/jpeg;base64,", 960, 720]])"));
  expect_drawn_by_renderers();
}

// Pages that pdf.js draws only with its data files, which the program serves from its own origin:
// text in a Japanese font that is not embedded, its codes through the predefined CMap
// UniJIS-UCS2-H, and a JPEG 2000 image (pdf.js's wasm OpenJPEG). The renderers draw both with ink.
TEST_F(ConsoleInTheWindows, PdfPagesThatNeedPdfJsDataFilesAreDrawnByTheRenderers) {
  ASSERT_NO_FATAL_FAILURE(open_slides_with_renderers());
  // Each file: one 640 × 360 page of these contents, resources and further objects (from 5 on).
  p_->call(R"(
    const onePage = (content, resources, extra) => window.__pdf(['<< /Type /Catalog /Pages 2 0 R >>', '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 640 360] /Contents 4 0 R /Resources ${resources} >>`, window.__stream(content),
      ...extra.map((e) => (Array.isArray(e) ? window.__stream(...e) : e))]);
    const text = [...'KIVO'].map((c) => c.charCodeAt(0).toString(16).padStart(4, '0')).join('');
    const cmap = onePage(`BT /F1 160 Tf 40 120 Td <${text}> Tj ET`, '<< /Font << /F1 5 0 R >> >>', [
      '<< /Type /Font /Subtype /Type0 /BaseFont /KivoGothic /Encoding /UniJIS-UCS2-H /DescendantFonts [6 0 R] >>',
      '<< /Type /Font /Subtype /CIDFontType0 /BaseFont /KivoGothic /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> /FontDescriptor 7 0 R /DW 1000 >>',
      '<< /Type /FontDescriptor /FontName /KivoGothic /Flags 4 /FontBBox [0 -141 1000 859] /ItalicAngle 0 /Ascent 859 /Descent -141 /CapHeight 700 /StemV 80 >>']);
    // A 16 × 16 JPEG 2000 code stream of rgb(192, 32, 32), filling the left half of the page.
    const j2k = atob('/0//UQAvAAAAAAAQAAAAEAAAAAAAAAAAAAAAEAAAABAAAAAAAAAAAAADDwEBDwEBDwEB/1IADAAAAAEBBAQEAAH/XAAQQICIiJCIiJCIiJCIiJD/ZAAlAAFDcmVhdGVkIGJ5IE9wZW5KUEVHIHZlcnNpb24gMi41LjD/kAAKAAAAAAApAAH/k8f+DAYIMjeA3/iQGALWB4CAgICAgICAgICAgP/Z');
    const jpx = onePage('q 320 0 0 360 0 0 cm /Im1 Do Q', '<< /XObject << /Im1 5 0 R >> >>',
      [[j2k, '/Type /XObject /Subtype /Image /Width 16 /Height 16 /Filter /JPXDecode ']]);
    window.__files = { CMapText: cmap, JpxImage: jpx };
    return true;)");
  // The first slide of the presentation: its share of ink, and its colours at the left and right quarters' middles.
  const char* picture = R"(
    const db = await new Promise((resolve, reject) => { const o = indexedDB.open('KivoWorshipDB'); o.onsuccess = () => resolve(o.result); o.onerror = () => reject(o.error); });
    const tx = db.transaction(['presentations', 'presentationSlides'], 'readonly');
    const all = (store) => new Promise((resolve) => { const r = tx.objectStore(store).getAll(); r.onsuccess = () => resolve(r.result); });
    const record = (await all('presentations')).find((p) => p.name === window.__name);
    const slide = (await all('presentationSlides')).find((s) => s.presentationId === record?.id && s.slideIndex === 0);
    db.close();
    if (!slide) return null;
    const img = new Image();
    img.src = slide.html;
    await img.decode();
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(img, 0, 0);
    const { data } = context.getImageData(0, 0, canvas.width, canvas.height);
    let ink = 0;
    for (let i = 0; i < data.length; i += 4) if (data[i] + data[i + 1] + data[i + 2] < 600) ink += 1;
    const at = (x, y) => [...context.getImageData(Math.floor(x * canvas.width), Math.floor(y * canvas.height), 1, 1).data.slice(0, 3)];
    return { ink: ink / (data.length / 4), left: at(0.25, 0.5), right: at(0.75, 0.5) };)";
  const auto near = [](const json& colour, std::array<int, 3> wanted) {
    for (int i = 0; i < 3; ++i)
      if (std::abs(colour[i].get<int>() - wanted[i]) > 24) return false;
    return true;
  };
  for (const char* name : {"CMapText", "JpxImage"}) {
    p_->call(std::string("window.__name = '") + name + "'; window.__choose(window.__name + '.pdf', window.__files[window.__name]); return true;");
    ASSERT_TRUE(p_->wait_for(std::string("return [...document.querySelectorAll('.kivo-ppt-item')].some((e) => e.textContent.includes('") + name + "'));", 60s))
        << name << ": " << p_->call("return window.__warnings;").dump();
    json drawn = p_->call(picture);
    ASSERT_TRUE(drawn.is_object()) << name;
    if (std::string(name) == "CMapText") EXPECT_GT(drawn["ink"].get<double>(), 0.03) << drawn.dump();
    else EXPECT_TRUE(near(drawn["left"], {192, 32, 32}) && near(drawn["right"], {255, 255, 255})) << drawn.dump();
  }
  expect_drawn_by_renderers();
}

// A start whose library holds a bookmarks.json cut short (another program stopped while writing
// it, say): the file is kept under a name of its own before anything writes there, and the console
// shows the operator that and where, in the program's own window, over everything else.
class ADamagedLibraryFileAtStart : public ConsoleInTheWindows {
 protected:
  static constexpr const char* kCut = R"([{"id":"songs:1","tab":"songs","title":"Amazing Gr)";
  void SetUp() override {
    library_ = Program::paths_in(root_.path()).documents / "Kivo" / "Library";
    fs::create_directories(library_);
    std::ofstream(library_ / "bookmarks.json") << kCut;
    p_ = std::make_unique<Program>(root_.path());
    ASSERT_TRUE(test::past_first_start(*p_)) << "the console did not come up";
  }
  fs::path library_;
};

TEST_F(ADamagedLibraryFileAtStart, IsSetAsideAndTheConsoleSaysWhereItIs) {
  const char* toast = R"(
    const t = [...document.querySelectorAll('[data-sonner-toast]')].find((e) => e.textContent.includes("The library's bookmarks.json could not be read"));
    if (!t) return null;
    const r = t.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return { text: t.textContent, inside: r.width > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight, onTop: !!hit && t.contains(hit) };)";
  ASSERT_TRUE(p_->wait_for(std::string("return ((() => {") + toast + "})()) !== null;", 60s));
  json shown = p_->call(toast);
  std::vector<fs::path> kept;
  for (const auto& e : fs::directory_iterator(library_))
    if (e.path().filename().string().starts_with("bookmarks.damaged-")) kept.push_back(e.path());
  ASSERT_EQ(kept.size(), 1u);
  std::ifstream in(kept[0]);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, kCut) << "the old file is kept whole";
  EXPECT_NE(shown["text"].get<std::string>().find(kept[0].string()), std::string::npos) << shown.dump();
  EXPECT_NE(shown["text"].get<std::string>().find("It is not valid JSON."), std::string::npos) << shown.dump();
  EXPECT_TRUE(shown["inside"].get<bool>() && shown["onTop"].get<bool>()) << shown.dump();
  p_->save_picture("console_gui", "damaged-bookmarks");
}

namespace {

// The file chooser the page asked the host for, answered as the operator does: `path` chosen (its
// folder and name in a save dialog), then Open or Save.
bool answer_file_dialog(Program& p, const fs::path& path) {
  GtkWidget* dialog = nullptr;
  p.run_until(
      [&] {
        GList* all = gtk_window_list_toplevels();
        for (GList* it = all; it; it = it->next)
          if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data))) dialog = GTK_WIDGET(it->data);
        g_list_free(all);
        return dialog != nullptr;
      },
      30s);
  if (!dialog) return false;
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  const bool save = gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE;
  if (save) gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
  else gtk_file_chooser_select_filename(chooser, path.c_str());
  // The folder loads first; the file counts as chosen once the chooser names it.
  bool chosen = p.run_until(
      [&] {
        if (save) gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
        gchar* name = gtk_file_chooser_get_filename(chooser);
        bool same = name && path == name;
        g_free(name);
        return same;
      },
      30s);
  if (!chosen) return false;
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  return true;
}

// The three output switches of the top bar and the three indicators of the status bar, as shown.
const char* kOutputMarks = R"(
  const hub = [...document.querySelectorAll('.kivo-hub-btn')].map((b) => b.dataset.output + ' ' + b.querySelector('.kivo-hub-label').textContent + ' ' + b.querySelector('.kivo-hub-state').textContent);
  const bar = [...document.querySelectorAll('.kivo-output-indicator')].map((i) => i.dataset.output + (i.dataset.lit ? ' lit' : ' grey'));
  return [...hub, ...bar];)";

}  // namespace

// What the console shows of each output is what the core has open: the audience window stays open
// on the projector while a session package is opened (the console page reloads) and while the
// page reloads on its own; the switches and indicators read AUDIENCE LIVE and Main lit all along,
// and one click then closes that same window.
TEST_F(ConsoleInTheWindows, TheOutputSwitchesFollowTheOpenWindowsAcrossASessionOpenAndAReload) {
  const json audience_only = json::array({"main AUDIENCE LIVE", "stage CONFIDENCE OFF", "lowerthird BROADCAST OFF",
                                          "main lit", "stage grey", "lowerthird grey"});
  auto& host = *p_->app().windows();
  p_->call("document.querySelector('.kivo-hub-btn[data-output=\"main\"]').click(); return true;");
  ASSERT_TRUE(p_->run_until([&] { return host.exists("projection-main"); }, 60s));
  ASSERT_TRUE(p_->wait_for(std::string("return JSON.stringify((() => {") + kOutputMarks + "})()) === '" + audience_only.dump() + "';", 30s))
      << p_->call(kOutputMarks).dump();
  // The audience window at a projector's size, not the design size the live monitor starts from:
  // the monitor draws at the size the audience page has, once it has said it.
  GtkWindow* audience = GTK_WINDOW(host.native_window("projection-main"));
  gtk_window_unfullscreen(audience);
  gtk_window_resize(audience, 1280, 720);
  ASSERT_TRUE(p_->wait_for("return innerWidth === 1280 && innerHeight === 720;", 30s, "projection-main"))
      << p_->call("return [innerWidth, innerHeight];", "projection-main").dump();
  const char* kScreen = "return document.querySelector('.kivo-live-screen')?.dataset.screen === '1280x720';";
  auto screen_shown = [&] { return p_->call("return document.querySelector('.kivo-live-screen')?.dataset.screen ?? null;").dump(); };
  EXPECT_TRUE(p_->wait_for(kScreen, 30s)) << screen_shown();

  // A package of this session, written through File ▸ Export… and its save dialog.
  fs::path package = root_.path() / "packages" / "service.kivo";
  fs::create_directories(package.parent_path());
  p_->app().events().emit("menu_file_export", nullptr);
  ASSERT_TRUE(answer_file_dialog(*p_, package)) << "the save dialog did not open";
  ASSERT_TRUE(p_->wait_for("return [...document.querySelectorAll('[data-sonner-toast]')].some((t) => t.textContent.includes('Session exported'));", 60s));
  ASSERT_TRUE(fs::exists(package));

  // File ▸ Open… of that package: the backup, the import, the restore, then the page reloads.
  auto reloaded = [&](const char* what) {
    EXPECT_TRUE(p_->wait_for("return !window.__before && !!document.querySelector('#kivo-bottom-status-bar');", 120s)) << what;
    // The connect-a-phone dialog of every start, if it shows, is closed as the operator does.
    p_->wait_for("return !!document.querySelector('.kivo-startup-modal');", 5s);
    p_->call("[...document.querySelectorAll('.kivo-startup-modal button')].find((x) => /continue/i.test(x.textContent))?.click(); return true;");
  };
  p_->call("window.__before = true; return true;");
  p_->app().events().emit("menu_file_open", nullptr);
  ASSERT_TRUE(answer_file_dialog(*p_, package)) << "the open dialog did not open";
  reloaded("the console reloads after the open");
  EXPECT_TRUE(host.exists("projection-main")) << "the audience window stays open";
  EXPECT_TRUE(p_->wait_for(std::string("return JSON.stringify((() => {") + kOutputMarks + "})()) === '" + audience_only.dump() + "';", 30s))
      << "after the open: " << p_->call(kOutputMarks).dump();
  EXPECT_TRUE(p_->wait_for(kScreen, 30s)) << "after the open: " << screen_shown();
  p_->save_picture("console_gui", "outputs-after-session-open");

  // A reload of its own (as after a crash of its web process): the same.
  p_->call("window.__before = true; setTimeout(() => location.reload(), 0); return true;");
  reloaded("the console reloads");
  EXPECT_TRUE(p_->wait_for(std::string("return JSON.stringify((() => {") + kOutputMarks + "})()) === '" + audience_only.dump() + "';", 30s))
      << "after a reload: " << p_->call(kOutputMarks).dump();
  EXPECT_TRUE(p_->wait_for(kScreen, 30s)) << "after a reload: " << screen_shown();

  // One click closes the window the switch shows as live.
  p_->call("document.querySelector('.kivo-hub-btn[data-output=\"main\"]').click(); return true;");
  EXPECT_TRUE(p_->run_until([&] { return !host.exists("projection-main"); }, 30s)) << "the audience window closes";
  EXPECT_TRUE(p_->wait_for("return document.querySelector('.kivo-hub-btn[data-output=\"main\"]')?.textContent.includes('OFF');", 30s))
      << p_->call(kOutputMarks).dump();
}
