#pragma once

#include <QByteArrayView>

#include <memory>
#include <optional>

namespace kw::locale {

// A catalog's rule for plural forms, from its header's "Plural-Forms" field
// ("nplurals=2; plural=(n > 1);"): which form a number takes. The rule is
// the C expression of gettext: n, whole numbers, ! * / % + - < <= > >= == !=
// && || ?: and parentheses.
class PluralRule
{
public:
    // The English rule: one form for 1, the other for the rest.
    PluralRule();
    ~PluralRule();
    PluralRule(PluralRule &&) noexcept;
    PluralRule &operator=(PluralRule &&) noexcept;

    // Nothing for a field that is not such a rule.
    static std::optional<PluralRule> parse(QByteArrayView field);

    int forms() const { return count; }
    // The form for n: 0 to forms() - 1.
    int form(quint64 n) const;

    struct Node;

private:
    int count = 2;
    std::unique_ptr<Node> root; // empty: the English rule
};

} // namespace kw::locale
