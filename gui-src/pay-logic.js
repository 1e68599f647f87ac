// The two thank-you payment routes behind the Support button, and which card
// page a person's system language gets. Pure; never throws on odd input.
var PayLogic = (function () {
  'use strict';

  var PAYPAL_URL = 'https://example.com/velnomar/thanks/paypal';
  var STRIPE_EUR_URL = 'https://example.com/velnomar/thanks/card';
  // The page in Korean won: only it shows the wallets that accept nothing else.
  var STRIPE_KRW_URL = 'https://example.com/velnomar/thanks/card-krw';

  // "ko", "ko-KR", "KO", "ko_KR" are Korean; "kok" (Konkani) and "kos" are not.
  function isKorean(language) {
    if (typeof language !== 'string') return false;
    var tag = language.trim().toLowerCase().replace(/_/g, '-');
    return tag === 'ko' || tag.indexOf('ko-') === 0;
  }

  function stripeUrlFor(language) {
    return isKorean(language) ? STRIPE_KRW_URL : STRIPE_EUR_URL;
  }

  // The routes in the order the page offers them; `language` is the system's
  // language tag, not the interface language.
  function tipRoutesFor(language) {
    return [
      { id: 'paypal', url: PAYPAL_URL },
      { id: 'stripe', url: stripeUrlFor(language) },
    ];
  }

  return {
    PAYPAL_URL: PAYPAL_URL,
    STRIPE_EUR_URL: STRIPE_EUR_URL,
    STRIPE_KRW_URL: STRIPE_KRW_URL,
    isKorean: isKorean,
    stripeUrlFor: stripeUrlFor,
    tipRoutesFor: tipRoutesFor,
  };
})();

if (typeof window !== 'undefined') window.PayLogic = PayLogic;
