// Small presentation files made on the fly: PDFs (numbered pages, and pages that draw only with
// pdf.js's data files) and a flat ODP.

/** A PDF file of these objects (object i + 1 is objects[i], the catalog first): binary streams as latin1 text. */
function pdfFile(objects) {
  let out = "%PDF-1.4\n";
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(out.length);
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const o of offsets) out += `${String(o).padStart(10, "0")} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, "latin1");
}

const stream = (content, dict = "") => `<< ${dict}/Length ${content.length} >>\nstream\n${content}\nendstream`;

/** A PDF of `pages` pages, each with its number in large type. */
export function pdfOfPages(pages, widthOf = () => 640) {
  const objects = ["<< /Type /Catalog /Pages 2 0 R >>", null, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"];
  const kids = [];
  for (let i = 1; i <= pages; i++) {
    objects.push(stream(`BT /F1 96 Tf 120 200 Td (Page ${i}) Tj ET`));
    const contentRef = objects.length;
    objects.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${widthOf(i)} 360] /Contents ${contentRef} 0 R /Resources << /Font << /F1 3 0 R >> >> >>`);
    kids.push(`${objects.length} 0 R`);
  }
  objects[1] = `<< /Type /Pages /Kids [${kids.join(" ")}] /Count ${pages} >>`;
  return pdfFile(objects);
}

/** One 640×360 page of these contents and resources. */
function onePage(content, resources, extra = []) {
  return pdfFile([
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 640 360] /Contents 4 0 R /Resources ${resources} >>`,
    stream(content),
    ...extra,
  ]);
}

/**
 * One page of large text in a Japanese font that is not embedded, its codes UCS-2 through the
 * predefined CMap UniJIS-UCS2-H: pdf.js draws it only with that CMap (and the one from its CIDs to
 * Unicode) from its CMap folder. The text is Latin, which every system font has a glyph for.
 */
export function pdfWithPredefinedCMap() {
  const text = [..."KIVO"].map((c) => c.charCodeAt(0).toString(16).padStart(4, "0")).join("");
  return onePage(`BT /F1 160 Tf 40 120 Td <${text}> Tj ET`, "<< /Font << /F1 5 0 R >> >>", [
    "<< /Type /Font /Subtype /Type0 /BaseFont /KivoGothic /Encoding /UniJIS-UCS2-H /DescendantFonts [6 0 R] >>",
    "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /KivoGothic /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> /FontDescriptor 7 0 R /DW 1000 >>",
    "<< /Type /FontDescriptor /FontName /KivoGothic /Flags 4 /FontBBox [0 -141 1000 859] /ItalicAngle 0 /Ascent 859 /Descent -141 /CapHeight 700 /StemV 80 >>",
  ]);
}

// A 16×16 JPEG 2000 code stream of one colour, rgb(192, 32, 32):
//   convert -size 16x16 xc:'#c02020' -define jp2:rate=0 red.j2k   (ImageMagick with OpenJPEG)
const RED_J2K =
  "/0//UQAvAAAAAAAQAAAAEAAAAAAAAAAAAAAAEAAAABAAAAAAAAAAAAADDwEBDwEBDwEB/1IADAAAAAEBBAQEAAH/XAAQQICIiJCIiJCIiJCIiJD/ZAAlAAFDcmVhdGVkIGJ5IE9wZW5KUEVHIHZlcnNpb24gMi41LjD/kAAKAAAAAAApAAH/k8f+DAYIMjeA3/iQGALWB4CAgICAgICAgICAgP/Z";
export const JPX_COLOUR = [192, 32, 32];

/**
 * One page whose left half (320×360 points) is a JPEG 2000 image of one colour (JPX_COLOUR): pdf.js
 * decodes it only with OpenJPEG from its wasm folder.
 */
export function pdfWithJpxImage() {
  const j2k = Buffer.from(RED_J2K, "base64").toString("latin1");
  return onePage("q 320 0 0 360 0 0 cm /Im1 Do Q", "<< /XObject << /Im1 5 0 R >> >>", [
    stream(j2k, "/Type /XObject /Subtype /Image /Width 16 /Height 16 /Filter /JPXDecode "),
  ]);
}

/** A flat ODP presentation of `pages` pages. */
export function flatOdp(pages) {
  let body = "";
  for (let i = 1; i <= pages; i++) {
    body += `<draw:page draw:name="p${i}"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="3cm"><draw:text-box><text:p>Slide ${i}</text:p></draw:text-box></draw:frame></draw:page>`;
  }
  return Buffer.from(
    `<?xml version="1.0" encoding="UTF-8"?>\n<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.presentation"><office:body><office:presentation>${body}</office:presentation></office:body></office:document>\n`,
  );
}
