// The program's own dialogs, apart from any project: Settings, About and the
// optional thank-you behind the footer's Support link; the version beside the
// program name and the link the quiet update check can light.
'use strict';

// The maker's addresses. The program page and the contact address live here,
// the two thank-you routes in PayLogic, which chooses between them. Only these
// fixed https addresses are ever handed to open_url.
var PROGRAM_PAGE_URL = 'https://example.com/velnomar/';
var CONTACT_EMAIL = 'support@example.com';
var COPIED_SHOWN_MS = 1500;

// An address as a person reads it: no scheme, no trailing slash.
function shortAddress(url) {
  return String(url).replace(/^https:\/\//, '').replace(/\/+$/, '');
}

function openMakerLink(url) {
  if (typeof url !== 'string' || url.indexOf('https://') !== 0) return;
  invoke('open_url', { url: url, lang: LANG }).catch(function () {});
}

function makerLink(url, text, title) {
  return el('a', {
    class: 'maker-link',
    href: '#',
    text: text,
    title: title,
    onclick: function (e) {
      e.preventDefault();
      openMakerLink(url);
    },
  });
}

// ---------------------------------------------------------------------------
// Settings

// The dialog's working copy; only Save (or a language switch) writes it.
function settingsForm(settings) {
  var s = settings && typeof settings === 'object' ? settings : {};
  return {
    language: LANG,
    outputDir: typeof s.outputDir === 'string' ? s.outputDir : '',
    imageMask: typeof s.imageMask === 'string' ? s.imageMask : '',
    checkUpdates: s.checkUpdates !== false,
    replaceUnsupportedChars: s.replaceUnsupportedChars !== false,
  };
}

function settingsBox(children) {
  return el('div', { class: 'set-field' }, children);
}

function languageBox(form, close) {
  var buttons = uiLanguages().map(function (lang) {
    return el('button', {
      class: 'btn' + (lang.code === LANG ? ' btn-primary' : ''),
      type: 'button',
      'data-lang': lang.code,
      text: lang.label,
      onclick: function () {
        if (lang.code === LANG) return;
        // The folder and mask typed so far go with the switch, which writes
        // the whole record; the dialog then opens again in the new language.
        state.settings = R.settingsForSave(Object.assign({}, form, { language: lang.code }), uiLanguages());
        close();
        switchUiLang(lang.code);
        settingsModal();
      },
    });
  });
  return settingsBox([el('div', { class: 'form-label', text: t('settings.language') }), el('div', { class: 'set-langs' }, buttons)]);
}

function outputDirBox(form) {
  var input = el('input', { class: 'form-input', type: 'text', id: 'set-output-dir', spellcheck: 'false' });
  input.value = form.outputDir;
  input.addEventListener('input', function () {
    form.outputDir = input.value;
  });
  async function browse() {
    var dir;
    try {
      dir = await invoke('pick_output_dir', { current: input.value });
    } catch (e) {
      return;
    }
    if (typeof dir !== 'string' || dir === '') return;
    input.value = dir;
    form.outputDir = dir;
  }
  return settingsBox([
    el('label', { class: 'form-label', for: 'set-output-dir', text: t('settings.outputDir') }),
    el('div', { class: 'set-dir-row' }, [input, el('button', { class: 'btn', type: 'button', id: 'set-browse', text: t('settings.browse'), onclick: browse })]),
    el('div', { class: 'field-hint', text: t('settings.outputDirHint') }),
  ]);
}

function maskBox(form) {
  var input = el('input', { class: 'form-input', type: 'text', id: 'set-image-mask', spellcheck: 'false' });
  input.value = form.imageMask;
  var tokens = el('div', { class: 'mask-tokens' });
  var example = el('span', { class: 'mask-example', id: 'set-mask-example' });
  var asked = 0;
  function refreshExample() {
    var seq = ++asked;
    invoke('image_mask_preview', { mask: input.value }).then(
      function (name) {
        if (seq === asked) example.textContent = typeof name === 'string' ? name : '';
      },
      function () {
        if (seq === asked) example.textContent = '';
      }
    );
  }
  input.addEventListener('input', function () {
    form.imageMask = input.value;
    refreshExample();
  });
  invoke('default_image_mask').then(
    function (mask) {
      if (typeof mask === 'string') input.placeholder = mask;
    },
    function () {}
  );
  invoke('mask_placeholders').then(
    function (pieces) {
      MaskLogic.visibleTokens(pieces, ['discImage']).forEach(function (token) {
        tokens.appendChild(
          el('button', {
            class: 'btn mask-token',
            type: 'button',
            text: token,
            onclick: function () {
              var put = MaskLogic.insert(input.value, input.selectionStart, input.selectionEnd, token);
              input.value = put.text;
              form.imageMask = put.text;
              input.focus();
              input.setSelectionRange(put.cursor, put.cursor);
              refreshExample();
            },
          })
        );
      });
    },
    function () {}
  );
  refreshExample();
  var labelKey = R.maskNames(R.resolveOutputFormat(state.outFormat)) === 'folder' ? 'settings.folderMask' : 'settings.imageMask';
  return settingsBox([
    el('label', { class: 'form-label', for: 'set-image-mask', text: t(labelKey) }),
    input,
    tokens,
    el('div', { class: 'field-hint', text: t('settings.maskHint') }),
    el('div', { class: 'mask-example-row' }, [el('span', { class: 'form-label', text: t('settings.maskExample') }), ' ', example]),
  ]);
}

function checkBox(id, form, key, labelKey, hintKey) {
  var box = el('input', { type: 'checkbox', id: id });
  box.checked = form[key];
  box.addEventListener('change', function () {
    form[key] = box.checked === true;
  });
  return settingsBox([
    el('label', { class: 'check-row' }, [box, ' ', t(labelKey), hintKey ? el('span', { class: 'field-hint', text: ' ' + t(hintKey) }) : null]),
  ]);
}

function settingsModal() {
  var form = settingsForm(state.settings);
  var dialog = null;
  function close() {
    if (dialog) dialog.finish();
  }
  var body = [
    el('div', { class: 'set-boxes' }, [
      languageBox(form, close),
      outputDirBox(form),
      maskBox(form),
      checkBox('set-check-updates', form, 'checkUpdates', 'settings.checkUpdates', 'settings.checkUpdatesHint'),
      checkBox('set-replace-unsupported', form, 'replaceUnsupportedChars', 'settings.replaceUnsupported', null),
    ]),
    el('p', { class: 'set-project-page' }, [
      t('settings.projectPage'),
      ' ',
      makerLink(PROGRAM_PAGE_URL, shortAddress(PROGRAM_PAGE_URL), PROGRAM_PAGE_URL),
    ]),
  ];
  dialog = infoModal(
    t('topbar.settings'),
    body,
    function (finish) {
      return [
        el('button', { class: 'btn', type: 'button', id: 'set-cancel', text: t('common.cancel'), onclick: finish }),
        el('button', {
          class: 'btn btn-primary',
          type: 'button',
          id: 'set-save',
          text: t('common.save'),
          onclick: function () {
            saveSettings(form);
            renderUpdateLink();
            finish();
          },
        }),
      ];
    },
    'settings'
  );
  return dialog;
}

// ---------------------------------------------------------------------------
// About

function twoDigits(n) {
  return (n < 10 ? '0' : '') + n;
}

// Unix seconds as "YYYY-MM-DD HH:MM UTC", or null unless a positive number.
function buildTimeText(built) {
  var seconds = typeof built === 'string' && /^\s*\d+\s*$/.test(built) ? Number(built) : typeof built === 'number' ? built : NaN;
  if (!isFinite(seconds) || seconds <= 0) return null;
  var d = new Date(seconds * 1000);
  if (isNaN(d.getTime())) return null;
  return (
    String(d.getUTCFullYear()).padStart(4, '0') + '-' + twoDigits(d.getUTCMonth() + 1) + '-' + twoDigits(d.getUTCDate()) +
    ' ' + twoDigits(d.getUTCHours()) + ':' + twoDigits(d.getUTCMinutes()) + ' UTC'
  );
}

function copyEmail(node) {
  if (node.classList.contains('copied') || node.hasAttribute('data-copying')) return;
  var clip = typeof navigator !== 'undefined' ? navigator.clipboard : null;
  if (!clip || typeof clip.writeText !== 'function') return;
  node.setAttribute('data-copying', '');
  // "Copied" only once the clipboard took it: a refusal leaves the address.
  clip.writeText(CONTACT_EMAIL).then(
    function () {
      node.removeAttribute('data-copying');
      node.textContent = t('about.copied');
      node.classList.add('copied');
      setTimeout(function () {
        node.textContent = CONTACT_EMAIL;
        node.classList.remove('copied');
      }, COPIED_SHOWN_MS);
    },
    function () {
      node.removeAttribute('data-copying');
    }
  );
}

function browserLanguage() {
  return typeof navigator !== 'undefined' && typeof navigator.language === 'string' ? navigator.language : '';
}

async function aboutModal() {
  var info = null;
  try {
    info = await invoke('backend_info');
  } catch (e) {
    info = null;
  }
  var version = info && typeof info.version === 'string' ? info.version : '';
  var when = buildTimeText(info ? info.built : null);
  var head = [el('b', { text: 'velnomar' })];
  if (version) head.push('\u00a0\u00a0v' + version);
  if (when) head.push('\u00a0\u00b7\u00a0' + t('about.build') + ' ' + when);
  var mail = el('span', { class: 'copy-email', role: 'button', tabindex: '0', title: t('about.copyHint'), text: CONTACT_EMAIL });
  mail.addEventListener('click', function () {
    copyEmail(mail);
  });
  mail.addEventListener('keydown', function (e) {
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      copyEmail(mail);
    }
  });
  var body = [
    el('p', { class: 'about-headline' }, head),
    el('p', { text: t('about.desc') }),
    el('p', { text: t('about.author') }),
    el('p', {}, [t('about.contact'), ' ', mail]),
    el('p', { class: 'about-thanks' }, [
      t('about.thanks'),
      ' ',
      makerLink(PayLogic.PAYPAL_URL, shortAddress(PayLogic.PAYPAL_URL), t('support.paypal')),
      ' ' + t('about.thanksOr') + ' ',
      makerLink(PayLogic.stripeUrlFor(browserLanguage()), t('support.stripe'), t('support.stripeTitle')),
      '. ',
      t('about.thanksOptional'),
    ]),
  ];
  return infoModal(t('about.title'), body);
}

// ---------------------------------------------------------------------------
// Support

function openSupport() {
  var labels = { paypal: 'support.paypal', stripe: 'support.stripe' };
  var lines = PayLogic.tipRoutesFor(browserLanguage()).map(function (route) {
    return el('p', { class: 'support-route' }, [
      el('button', {
        class: 'linklike',
        type: 'button',
        'data-route': route.id,
        text: t(labels[route.id] || route.id),
        onclick: function () {
          if (route.url) openMakerLink(route.url);
        },
      }),
    ]);
  });
  return infoModal(t('support.dlgTitle'), [el('p', { text: t('support.body') })].concat(lines));
}

// ---------------------------------------------------------------------------
// The version beside the name and the update link

function fillHeaderVersion() {
  return invoke('backend_info').then(
    function (info) {
      appVersion = info && typeof info.version === 'string' ? info.version : '';
      $('app-version').textContent = appVersion ? 'v' + appVersion : '';
    },
    function () {}
  );
}

// Once at start, quietly: a newer version lights the link, anything else
// (no answer, a failure) leaves it hidden.
function checkForUpdate() {
  if (!R.shouldOfferUpdate(state.settings, '0')) return Promise.resolve();
  return invoke('check_update').then(
    function (v) {
      if (typeof v !== 'string' || v === '') return;
      state.newVersion = v;
      renderUpdateLink();
    },
    function () {}
  );
}

function renderUpdateLink() {
  var link = $('update-link');
  if (!link) return;
  if (!R.shouldOfferUpdate(state.settings, state.newVersion)) {
    link.hidden = true;
    return;
  }
  link.textContent = t('update.available', { v: state.newVersion });
  link.title = t('settings.projectPage') + ' ' + PROGRAM_PAGE_URL;
  link.onclick = function (e) {
    e.preventDefault();
    openMakerLink(PROGRAM_PAGE_URL);
  };
  link.hidden = false;
}
