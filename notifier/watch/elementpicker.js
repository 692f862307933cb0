// Kwillwatch's element picker, in an isolated world of the window's page: the
// page's scripts see neither this object nor the state of its listeners, and
// it adds nothing to the page: the program draws the outline over the view
// from the boxes it reports. Injected when each document is created, so that
// its capture listeners on window come before any the page adds; they act
// only while picking and only on events the user made (isTrusted), so a page
// cannot probe them.
(function () {
    'use strict';
    if (window.__kwPicker)
        return;

    var TEXT_LIMIT = 800; // the text of a match, before the program's own cap
    var SWALLOWED = ['pointerdown', 'pointerup', 'mousedown', 'mouseup', 'click', 'dblclick',
                     'auxclick', 'contextmenu', 'touchstart', 'touchend'];
    // Attributes that name what an element is, strongest first.
    var NAMING = ['name', 'data-testid', 'data-test-id', 'data-test', 'data-qa', 'data-cy',
                  'aria-label', 'role', 'type'];

    var picking = false;
    var ended = null; // {state: 'cancelled'}, until polled
    var pointer = null; // where the user's pointer is, in CSS pixels
    var chosen = null; // {seq, element, pick}: the element last clicked
    var chosenCount = 0;

    // Names a build tool made up: hashes, long numbers, css-modules and
    // css-in-js suffixes, short random mixed-case tokens.
    function looksGenerated(name) {
        if (name.length > 40 || /\d{4,}/.test(name))
            return true;
        var hex = name.match(/[0-9a-f]{6,}/gi) || [];
        for (var i = 0; i < hex.length; ++i)
            if (/\d/.test(hex[i]) && /[a-f]/i.test(hex[i]))
                return true;
        if (/^(css|sc|jsx|emotion|styled|svelte|tw)-[a-z0-9]{4,}$/i.test(name))
            return true;
        if (/__[A-Za-z0-9_-]{4,}$/.test(name) && /[0-9]|[a-z][A-Z]/.test(name.split('__').pop()))
            return true;
        if (/^_[A-Za-z0-9]{4,}$/.test(name) || /^:.*:$/.test(name))
            return true;
        if (/^[a-zA-Z][a-zA-Z0-9]{3,9}$/.test(name) && (name.slice(1).match(/[A-Z]/g) || []).length >= 2)
            return true;
        var turns = name.match(/[a-zA-Z]+|\d+/g) || [];
        return /^[a-zA-Z0-9]+$/.test(name) && turns.length >= 4;
    }

    function count(selector) {
        try {
            return document.querySelectorAll(selector).length;
        } catch (e) {
            return -1;
        }
    }

    // A name ending in a number that is an item's own: the same name with
    // another number elsewhere on the page ("marked-2" beside "marked-1"), or
    // the number of the item it sits in ("RROW-2" on the row whose
    // data-article-id is 2).
    function numbered(node, name, attribute) {
        var m = /^(.*[^\d])(\d+)$/.exec(name);
        if (!m)
            return false;
        var prefix = m[1];
        var others = document.querySelectorAll('[' + attribute + '*="' + CSS.escape(prefix) + '"]');
        for (var i = 0; i < others.length && i < 500; ++i) {
            var values = attribute === 'class' ? others[i].classList : [others[i].id];
            for (var j = 0; j < values.length; ++j) {
                var v = values[j];
                if (v !== name && v.slice(0, prefix.length) === prefix &&
                    /^\d+$/.test(v.slice(prefix.length)))
                    return true;
            }
        }
        for (var a = node; a && a.nodeType === 1; a = a.parentElement)
            for (var k = 0; k < a.attributes.length; ++k)
                if (/^data-.*id$/.test(a.attributes[k].name) && a.attributes[k].value === m[2])
                    return true;
        return false;
    }

    // An id or class that names one item of a list rather than what the item
    // is: a number in it ("msg-95", "row12", "RROW-2"), or ids of the same
    // family on its siblings ("rcmrowNTk" beside "rcmrowOTQ"). After a new
    // message such a name finds another item, or nothing.
    function namesOneItem(node, name) {
        if (/\d\d/.test(name) || numbered(node, name, 'id'))
            return true;
        var parent = node.parentElement;
        if (!parent || name.length < 4)
            return false;
        var family = name.slice(0, 3);
        for (var s = parent.firstElementChild; s; s = s.nextElementSibling) {
            var other = s !== node && s.localName === node.localName && s.getAttribute('id');
            if (other && other !== name && other.slice(0, 3) === family)
                return true;
        }
        return false;
    }

    // An element that is one item of a list: it has an id or a data-...id
    // of its own item.
    function isOwnItem(node) {
        var id = node.getAttribute('id');
        if (id && namesOneItem(node, id))
            return true;
        for (var k = 0; k < node.attributes.length; ++k)
            if (/^data-.*id$/.test(node.attributes[k].name) && /^\d+$/.test(node.attributes[k].value))
                return true;
        return false;
    }

    // Classes that tell an item's state rather than what it is: they come
    // and go as the user reads, selects, opens or points at it ("Unread",
    // "active", "dijitTreeRowSelected", "is-open"). Unread ones, which say
    // which items are news, are told apart: a count may keep them.
    var STATE_WORDS = new RegExp('^(active|selected|current|focus|focused|hover|hovered|open|opened|' +
                                 'expanded|collapsed|closed|checked|unchecked|marked|unmarked|' +
                                 'starred|flagged|pinned|read|seen|visited|highlight|highlighted|' +
                                 'loaded|loading|disabled|enabled|hidden|visible|shown|pressed|' +
                                 'dragging|dirty|pending|odd|even|first|last)$', 'i');
    var UNREAD_WORDS = /^(unread|unseen|new)$/i;

    function stateOf(name) {
        var words = name.replace(/([a-z0-9])([A-Z])/g, '$1 $2').split(/[^A-Za-z0-9]+/).filter(Boolean);
        if (!words.length)
            return '';
        var last = words[words.length - 1];
        if (UNREAD_WORDS.test(last) && !/^not?$/i.test(words[words.length - 2] || ''))
            return 'unread';
        if (STATE_WORDS.test(last) || (words.length > 1 && /^(is|has)$/i.test(words[0])))
            return 'state';
        return '';
    }

    function idSelector(node) {
        var id = node.getAttribute('id');
        if (!id || looksGenerated(id) || namesOneItem(node, id))
            return null;
        var selector = '#' + CSS.escape(id);
        return count(selector) === 1 ? selector : null;
    }

    function attributePart(node) {
        for (var i = 0; i < NAMING.length; ++i) {
            var value = node.getAttribute(NAMING[i]);
            if (value === null || value === '' || value.length > 60)
                continue;
            // A label that carries the value would change with it.
            if (NAMING[i] === 'aria-label' && /\d/.test(value))
                continue;
            if (NAMING[i] !== 'type' && NAMING[i] !== 'role' && looksGenerated(value))
                continue;
            return '[' + NAMING[i] + '="' + CSS.escape(value) + '"]';
        }
        return '';
    }

    // The classes that may name an element: none a build tool made up, none
    // that names one item, none that tells its state (unread ones where
    // keepUnread). From these, the first, and each further one that tells
    // the element apart from more of its siblings: "div.cdm", not
    // "div.cdm.score-neutral", whose score the user may change.
    function classesOf(node, keepUnread) {
        var usable = [];
        for (var i = 0; i < node.classList.length; ++i) {
            var name = node.classList[i];
            if (looksGenerated(name) || /\d\d/.test(name) || numbered(node, name, 'class'))
                continue;
            var state = stateOf(name);
            if (state === '' || (state === 'unread' && keepUnread))
                usable.push(name);
        }
        if (!usable.length)
            return [];
        var kept = [usable[0]];
        var parent = node.parentElement;
        var stem = CSS.escape(node.localName) + attributePart(node);
        function siblingsMatching(classes) {
            var selector = stem + classes.map(function (c) { return '.' + CSS.escape(c); }).join('');
            var n = 0;
            for (var child = parent.firstElementChild; child; child = child.nextElementSibling)
                if (child.matches(selector))
                    ++n;
            return n;
        }
        for (i = 1; parent && i < usable.length && kept.length < 3; ++i)
            if (siblingsMatching(kept.concat([usable[i]])) < siblingsMatching(kept))
                kept.push(usable[i]);
        // Where unread ones are kept, all are: they tell which items have it.
        for (i = 1; keepUnread && i < usable.length; ++i)
            if (stateOf(usable[i]) === 'unread' && kept.indexOf(usable[i]) < 0)
                kept.push(usable[i]);
        return kept;
    }

    // The unread classes of an element, for a count of the unread ones.
    function unreadClasses(node) {
        var found = [];
        for (var i = 0; i < node.classList.length; ++i) {
            var name = node.classList[i];
            if (!looksGenerated(name) && stateOf(name) === 'unread')
                found.push(name);
        }
        return found;
    }

    function baseOf(node, classes) {
        return CSS.escape(node.localName) + attributePart(node) +
               classes.map(function (c) { return '.' + CSS.escape(c); }).join('');
    }

    // A badge, a counter: what it shows is a number. Its "unread" names
    // which count it is ("counterNode unread" beside "counterNode aux"), and
    // its row's goes with it at zero.
    function showsNumber(node) {
        var text = String(node.textContent || '').trim();
        return text.length > 0 && text.length <= 12 && /^[^A-Za-z]*\d[^A-Za-z]*$/.test(text);
    }

    // The levels from the element up to what anchors them: an ancestor with
    // an id of its own, or the body. Each level names its element; one with
    // look-alike siblings also carries its place among them. A level of an
    // unread item also has its base with the unread classes (counted), for
    // a count of the unread ones.
    function levels(element) {
        var result = [];
        var counter = showsNumber(element);
        for (var node = element; node && node.nodeType === 1; node = node.parentElement) {
            var id = idSelector(node);
            if (id) {
                result.push({node: node, base: id, place: '', named: true, counted: ''});
                break;
            }
            if (node === document.body || node === document.documentElement) {
                result.push({node: node, base: node.localName, place: '', named: true, counted: ''});
                break;
            }
            // A counter's row is "Unread" while it shows: the state
            // stays with the counter and tells it from rows that show none.
            var base = baseOf(node, classesOf(node, counter));
            var unread = unreadClasses(node).filter(function (c) {
                return base.indexOf('.' + CSS.escape(c)) < 0;
            });
            var parent = node.parentElement;
            var alike = false;
            var index = 0;
            if (parent) {
                for (var child = parent.firstElementChild; child; child = child.nextElementSibling) {
                    if (child.localName === node.localName)
                        ++index;
                    if (child === node)
                        break;
                }
                for (child = parent.firstElementChild; child; child = child.nextElementSibling)
                    if (child !== node && child.matches(base))
                        alike = true;
            }
            result.push({
                node: node,
                base: base,
                place: alike ? ':nth-of-type(' + index + ')' : '',
                named: base !== CSS.escape(node.localName),
                // Named by a state alone: a row that is "unread" or "read".
                stated: Array.prototype.some.call(node.classList, function (c) {
                    return stateOf(c) !== '';
                }),
                counted: unread.length ? base + unread.map(function (c) {
                    return '.' + CSS.escape(c);
                }).join('') : '',
            });
        }
        return result;
    }

    function join(chain, top) {
        var parts = [];
        for (var i = top; i >= 0; --i)
            parts.push(chain[i].base + chain[i].place);
        return parts.join(' > ');
    }

    // The shortest tail of the chain that finds exactly as many elements as
    // the whole chain (a tail finds at least those), starting at a level that
    // names something: no selector that is a bare "div > span"; and at
    // least from level lowest up.
    function shortest(chain, lowest) {
        var whole = count(join(chain, chain.length - 1));
        for (var top = lowest || 0; top < chain.length - 1; ++top)
            if (chain[top].named && count(join(chain, top)) === whole)
                return join(chain, top);
        return join(chain, chain.length - 1);
    }

    function measure(selector) {
        var found = document.querySelectorAll(selector);
        var text = '';
        if (found.length) {
            var first = found[0];
            var raw = typeof first.innerText === 'string' ? first.innerText : first.textContent;
            text = String(raw || '').replace(/\s+/g, ' ').trim().slice(0, TEXT_LIMIT);
        }
        return {selector: selector, count: found.length, value: text};
    }

    // The level that repeats: the nearest with look-alike siblings that
    // names what it is (a row, card or item with a class or attribute, or
    // a state);
    // failing that the nearest such ancestor (a bare row above a bare cell),
    // then the element itself; -1 when nothing repeats.
    function repeatedLevel(chain) {
        var i;
        for (i = 0; i < chain.length; ++i)
            if (chain[i].place && (chain[i].named || chain[i].stated))
                return i;
        for (i = 1; i < chain.length; ++i)
            if (chain[i].place)
                return i;
        return chain.length && chain[0].place ? 0 : -1;
    }

    // What the page calls the element: its own or an ancestor's label or
    // title, its column's header, the link it sits in. Texts with digits are
    // left out: they carry the value, not its name.
    function contextLabel(element) {
        function clean(text) {
            text = String(text || '').replace(/\s+/g, ' ').trim();
            return text.length <= 40 && !/\d/.test(text) ? text : '';
        }
        for (var node = element; node && node !== document.body; node = node.parentElement) {
            var label = clean(node.getAttribute('aria-label')) || clean(node.getAttribute('title'));
            if (label)
                return label;
            if (node.localName === 'td') {
                var table = node.closest('table');
                var header = table && table.querySelector('th:nth-child(' + (node.cellIndex + 1) + ')');
                label = header ? clean(header.textContent) : '';
                if (label)
                    return label;
            }
        }
        var link = element.closest('a');
        return link ? clean(link.textContent) : '';
    }

    // The nearest ancestor that one selector finds alone: it is on the page
    // whatever the element shows, even when the element is gone (a badge
    // removed at zero). Above every item the element is in: a row is gone
    // when it is read, or when it scrolls out of the list.
    function stableAncestor(element, repeatedNode) {
        var from = element.parentElement;
        for (var node = element; node && node !== document.body; node = node.parentElement)
            if (node === repeatedNode || isOwnItem(node))
                from = node.parentElement;
        for (node = from; node && node !== document.body &&
             node !== document.documentElement; node = node.parentElement) {
            var id = idSelector(node);
            if (id)
                return id;
            var own = baseOf(node, classesOf(node, false));
            if (own !== CSS.escape(node.localName) && count(own) === 1)
                return own;
        }
        return '';
    }

    // "This element", and "the first of its kind": the repeated level loses
    // its place; "how many": as the first of its kind, where the picked item
    // is unread the unread ones.
    function describe(element) {
        var chain = levels(element);
        var own = shortest(chain);
        var kind = own;
        var repeated = repeatedLevel(chain);
        var loose = chain;
        if (repeated >= 0) {
            loose = chain.slice();
            loose[repeated] = {base: chain[repeated].base, place: '', named: chain[repeated].named,
                               counted: chain[repeated].counted};
            kind = shortest(loose);
        }
        var howMany = kind;
        var highest = -1;
        var unread = loose.map(function (level, i) {
            if (!level.counted)
                return level;
            highest = i;
            return {base: level.counted, place: level.place, named: true};
        });
        if (highest >= 0)
            howMany = shortest(unread, highest);
        return {element: measure(own), firstOfKind: measure(kind), count: measure(howMany),
                label: contextLabel(element),
                anchor: stableAncestor(element, repeated >= 0 ? chain[repeated].node : null)};
    }

    // What the user sees at a point: the topmost element there that shows
    // something. A page may lay a clear element over itself to catch the
    // click; it is passed over, as is anything fully transparent.
    function shows(element) {
        for (var node = element; node && node.nodeType === 1; node = node.parentElement) {
            var outer = getComputedStyle(node);
            if (parseFloat(outer.opacity) === 0 || outer.visibility === 'hidden')
                return false;
        }
        var style = getComputedStyle(element);
        if (/^(img|svg|canvas|video|picture|input|textarea|select|button|iframe|object|embed)$/
                .test(element.localName))
            return true;
        if (!transparent(style.backgroundColor) || style.backgroundImage !== 'none')
            return true;
        var sides = ['Top', 'Right', 'Bottom', 'Left'];
        for (var i = 0; i < sides.length; ++i)
            if (parseFloat(style['border' + sides[i] + 'Width']) > 0 &&
                style['border' + sides[i] + 'Style'] !== 'none' &&
                !transparent(style['border' + sides[i] + 'Color']))
                return true;
        if (transparent(style.color))
            return false;
        for (var child = element.firstChild; child; child = child.nextSibling)
            if (child.nodeType === 3 && /\S/.test(child.data))
                return true;
        return false;
    }

    function transparent(colour) {
        return colour === 'transparent' || /^rgba\(.*,\s*0\)$/.test(colour);
    }

    function elementAt(x, y) {
        var found = document.elementsFromPoint(x, y);
        for (var i = 0; i < found.length; ++i)
            if (shows(found[i]))
                return found[i];
        // Nothing that shows: the topmost one that is not invisible.
        for (i = 0; i < found.length; ++i)
            if (parseFloat(getComputedStyle(found[i]).opacity) !== 0)
                return found[i];
        return found.length ? found[0] : null;
    }

    // Where an element is, in CSS pixels of the viewport.
    function box(element) {
        if (!element || !element.isConnected)
            return null;
        var r = element.getBoundingClientRect();
        return [r.left, r.top, r.width, r.height];
    }

    function choose(element) {
        chosen = {seq: ++chosenCount, element: element, pick: describe(element)};
    }

    var SKIPPED = /^(script|style|noscript|template|head|title)$/;

    // An element the keyboard may pick: it holds text of its own and it is
    // rendered, in view or not; any element that does, focusable or not (a
    // badge is a bare span).
    function holdsShownText(element) {
        if (!element || SKIPPED.test(element.localName) || !element.getClientRects().length)
            return false;
        var r = element.getBoundingClientRect();
        if (r.width < 1 || r.height < 1)
            return false;
        for (var node = element; node && node.nodeType === 1; node = node.parentElement) {
            var style = getComputedStyle(node);
            if (parseFloat(style.opacity) === 0 || (node === element && style.visibility !== 'visible'))
                return false;
        }
        return !transparent(getComputedStyle(element).color);
    }

    // Moves the pick to the next (or previous) element that holds shown
    // text, in the document's order, which is the order it is read in;
    // from the element picked last, else from the start (or the end), and
    // round past the end. Scrolls it into view for its outline to show.
    function step(forward) {
        var root = document.body || document.documentElement;
        if (!root)
            return false;
        var from = chosen && chosen.element.isConnected ? chosen.element : null;
        var walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
        for (var round = 0; round < 2; ++round) {
            walker.currentNode = from || root;
            var node = null;
            if (from || forward) {
                node = forward ? walker.nextNode() : walker.previousNode();
            } else {
                while (walker.lastChild())
                    node = walker.currentNode;
            }
            for (; node; node = forward ? walker.nextNode() : walker.previousNode()) {
                var element = node.parentElement;
                if (/\S/.test(node.data) && element !== from && holdsShownText(element)) {
                    element.scrollIntoView({block: 'nearest', inline: 'nearest'});
                    choose(element);
                    return true;
                }
            }
            from = null;
        }
        return false;
    }

    function finish(result) {
        picking = false;
        ended = result;
        pointer = null;
        chosen = null;
    }

    function swallow(event) {
        if (!picking || !event.isTrusted)
            return;
        event.stopImmediatePropagation();
        event.preventDefault();
        if (event.type === 'click' && event.button === 0) {
            var element = elementAt(event.clientX, event.clientY);
            if (element)
                choose(element);
        }
    }

    function moved(event) {
        if (picking && event.isTrusted)
            pointer = [event.clientX, event.clientY];
    }

    function key(event) {
        if (!picking || !event.isTrusted || event.key !== 'Escape')
            return;
        event.stopImmediatePropagation();
        event.preventDefault();
        finish({state: 'cancelled'});
    }

    for (var i = 0; i < SWALLOWED.length; ++i)
        window.addEventListener(SWALLOWED[i], swallow, true);
    window.addEventListener('mousemove', moved, true);
    window.addEventListener('keydown', key, true);

    window.__kwPicker = {
        start: function () {
            if (!picking) {
                picking = true;
                ended = null;
                pointer = null;
                chosen = null;
            }
            return true;
        },
        stop: function () {
            if (picking)
                finish(null);
            ended = null;
            return true;
        },
        // What became of the picking since the last call: while picking, the
        // box of the element under the pointer and the one clicked last
        // ({seq, pick, box}); else how it ended (once), or 'idle'.
        poll: function () {
            if (!picking) {
                var result = ended || {state: 'idle'};
                ended = null;
                return result;
            }
            var under = pointer ? elementAt(pointer[0], pointer[1]) : null;
            return {
                state: 'picking',
                hover: box(under),
                chosen: chosen ? {seq: chosen.seq, pick: chosen.pick, box: box(chosen.element)}
                               : null,
            };
        },
        // Picks the element at a point of the viewport (CSS pixels), as a
        // click there would, and goes on picking.
        chooseAt: function (x, y) {
            if (!picking) {
                picking = true;
                ended = null;
                pointer = null;
            }
            var element = elementAt(x, y);
            chosen = null;
            if (element)
                choose(element);
            return element !== null;
        },
        // Picks the next element that holds text (forward) or the one
        // before; false when the page has none.
        step: function (forward) {
            return picking ? step(forward === true) : false;
        },
        // The element a selector finds first, described (for tests of the selectors).
        describeFirst: function (selector) {
            var element = document.querySelector(selector);
            return element ? describe(element) : null;
        },
    };
})();
