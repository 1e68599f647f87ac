// Whether a web link a person typed is the address of a web page. Links the
// project came with are judged only by the wider rules of the rule module, so
// that a disc carrying, say, an ftp:// link can be rebuilt. Pure; never throws
// on odd input.
var WebLinkLogic = (function () {
  'use strict';

  // A control character, a blank or DEL anywhere in the text.
  var FORBIDDEN = /[\u0000-\u0020\u007F]/;

  // http:// or https:// (either case), nothing at or below the blank and no
  // DEL, and a host: the authority after its last "@", up to a ":" port.
  function isWebAddress(value) {
    if (typeof value !== 'string') return false;
    var scheme = /^https?:\/\//i.exec(value);
    if (!scheme || FORBIDDEN.test(value)) return false;
    var rest = value.slice(scheme[0].length);
    var end = rest.search(/[/?#]/);
    var authority = end < 0 ? rest : rest.slice(0, end);
    var host = authority.slice(authority.lastIndexOf('@') + 1);
    var port = host.indexOf(':');
    if (port >= 0) host = host.slice(0, port);
    return host.length > 0;
  }

  function textOf(value) {
    if (value === undefined || value === null) return '';
    if (typeof value === 'string') return value;
    try {
      return String(value);
    } catch (e) {
      return '';
    }
  }

  // "notWeb" or null. `known` is the list of links the project came with.
  function typedWebLinkFault(value, known) {
    var s = textOf(value);
    if (s === '') return null;
    if (Array.isArray(known) && known.indexOf(s) >= 0) return null;
    return isWebAddress(s) ? null : 'notWeb';
  }

  return { isWebAddress: isWebAddress, typedWebLinkFault: typedWebLinkFault };
})();
