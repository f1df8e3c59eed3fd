// The peer-made protected workbooks (see make_encrypted_fixtures.sh). The password holds
// characters beyond ASCII, so that its UTF-16 form is tested too.
const fs = require('fs');
const path = require('path');
const XlsxPopulate = require('xlsx-populate');
const officeCrypto = require('officecrypto-tool');

const password = 'Slib€ëlöt 2024';
const folder = process.argv[2];

(async () => {
  // xlsx-populate builds the workbook itself and encrypts it (agile).
  const book = await XlsxPopulate.fromBlankAsync();
  const sheet = book.sheet(0).name('Graafmachine');
  sheet.cell('A1').value('Parameter');
  sheet.cell('B1').value('Waarde');
  sheet.cell('A5').value('Kosten per uur');
  sheet.cell('C5').value(45);
  sheet.cell('C6').value(0.125);
  sheet.cell('D6').value(true);
  book.addSheet('Storten').cell('B5').value(90.5);
  const populated = await book.outputAsync({password});
  fs.writeFileSync(path.join(folder, 'encrypted_xlsx_populate_agile.xlsx'), populated);

  // officecrypto-tool encrypts a LibreOffice-made workbook, once agile, once standard.
  const plain = fs.readFileSync(path.join(folder, 'libreoffice_variables.xlsx'));
  fs.writeFileSync(path.join(folder, 'encrypted_officecrypto_agile.xlsx'),
                   officeCrypto.encrypt(plain, {password}));
  fs.writeFileSync(path.join(folder, 'encrypted_officecrypto_standard.xlsx'),
                   officeCrypto.encrypt(plain, {password, type: 'standard'}));
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
