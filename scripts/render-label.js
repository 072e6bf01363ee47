// Renders a ZPL label (Windows-1252 bytes) to PNG with zpl-renderer-js.
// Usage: node render-label.js LABEL.zpl OUT.png [LABEL.zpl OUT.png ...]
// (NODE_PATH must reach the package)
// The renderer takes a JavaScript string: bytes above 0x7F travel as ^FH escapes, so
// the label's ^CI27 decides what they print as, exactly as on the printer.
"use strict";
const fs = require("fs");
const { ready } = require("zpl-renderer-js");

function toAscii(bytes) {
    const lines = bytes.toString("latin1").split("\n");
    return lines.map((line) => {
        const at = line.indexOf("^FD");
        if (at < 0 || !/[\x80-\xff]/.test(line)) return line;
        const end = line.indexOf("^FS", at);
        let head = line.slice(0, at);
        let data = line.slice(at + 3, end < 0 ? line.length : end);
        const tail = end < 0 ? "" : line.slice(end);
        if (!head.endsWith("^FH")) {
            head += "^FH";
            data = data.replace(/_/g, "_5F");
        }
        data = data.replace(/[\x80-\xff]/g, (c) => "_" + c.charCodeAt(0).toString(16).toUpperCase());
        return head + "^FD" + data + tail;
    }).join("\n");
}

(async () => {
    const args = process.argv.slice(2);
    const { api } = await ready;
    for (let i = 0; i + 1 < args.length; i += 2) {
        const zpl = toAscii(fs.readFileSync(args[i]));
        // 4 in wide (812 dots at 8 dots/mm), 60 mm long: the 424-dot label and a margin.
        const png = await api.zplToBase64Async(zpl, 101.6, 60, 8);
        fs.writeFileSync(args[i + 1], Buffer.from(png, "base64"));
    }
    process.exit(0);
})().catch((e) => {
    console.error(String(e).split("\n")[0]);
    process.exit(1);
});
