// A stand-in for the maker's update server: serves the files of a folder over HTTPS on the
// loopback, with the certificate given, and writes the port it took to a file.
//
//   node update_site.mjs CERT.pem KEY.pem FOLDER PORT_FILE
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';

const [cert, key, folder, portFile] = process.argv.slice(2);
const root = path.resolve(folder);
const server = https.createServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(key) }, (req, res) => {
  const file = path.resolve(root, '.' + decodeURIComponent(new URL(req.url, 'https://x').pathname));
  if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
    res.writeHead(404);
    res.end();
    return;
  }
  res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
  res.end(fs.readFileSync(file));
});
server.listen(0, '127.0.0.1', () => fs.writeFileSync(portFile, String(server.address().port)));
