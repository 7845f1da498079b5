'use strict';
// The metadata report's text: a value can never end its entry or start another, whatever
// a media file puts in it, and the package's parser gives back the value as the file has it.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { BUILD, host, logTexts, attach, attachWithPlayer, closeAll } = require('./fixture');
const { parseMediaMetaEntries } = require(path.join(BUILD, 'library'));

test.after(closeAll);

// One stream whose only value is `value` (the scripted core's tree text cannot carry ';').
const reports = [
  { value: 'und', text: 'value:und;' },
  { value: '100%', text: 'value:100%25;' },
  { value: '%3B', text: 'value:%253B;' },
  { value: '%%', text: 'value:%25%25;' },
  { value: 'a,value:b', text: 'value:a,value:b;' },
  { value: '', text: 'value:;' },
];

test('a value has its % escaped in the text and kept raw in its log line', async (t) => {
  const { ctx, player } = attachWithPlayer();
  for (const { value, text } of reports) {
    await t.test(JSON.stringify(value), () => {
      host().core.setMeta(player, `language=${value}`);
      host().log.clear();
      const report = ctx._getMediaMeta();
      assert.strictEqual(report, `key:language,${text}`);
      assert.deepStrictEqual([...parseMediaMetaEntries(report)], [['language', value]]);
      const lines = logTexts().filter((s) => s.startsWith('napi-->getMediaMeta {'));
      assert.deepStrictEqual(lines, [`napi-->getMediaMeta { key: language, value: ${value}, hashcode: 0 }\n`]);
    });
  }
});

const { MEDIA_PREPARED, MEDIA_ERROR } = require('../../support/codes');
const FORGED = 'x;key:width,value:99999;key:type,value:video%';

test('a language tag carrying separators stays one entry', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dax-meta-'));
  const file = path.join(dir, 'forged.mkv');
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'sine=d=0.3', '-c:a', 'pcm_s16le',
    '-metadata:s:a:0', `language=${FORGED}`, file], { timeout: 60000 });
  const { xc, ctx } = attach();
  xc.surfaceCreated();
  const events = [];
  ctx._setMessageListener((what) => events.push(what));
  ctx._native_setup();
  ctx._setOption('4', 'engine', 'ffmpeg');
  ctx._setDataSource(file);
  ctx._prepareAsync();
  try {
    for (const end = Date.now() + 60000; !events.includes(MEDIA_PREPARED); await new Promise((r) => setTimeout(r, 5))) {
      assert.ok(!events.includes(MEDIA_ERROR), 'the clip does not open');
      assert.ok(Date.now() < end, 'no MEDIA_PREPARED');
    }
    const report = ctx._getMediaMeta();
    assert.ok(report.includes('key:language,value:x%3Bkey:width,value:99999%3Bkey:type,value:video%25;'), report);
    const rows = parseMediaMetaEntries(report);
    assert.strictEqual(rows.get('language'), FORGED);
    assert.strictEqual(rows.get('type'), 'audio');
    assert.strictEqual(rows.has('width'), false);
    assert.strictEqual(report.split(';').filter((e) => e !== '').length, rows.size, 'each key once');
  } finally {
    ctx._release();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
