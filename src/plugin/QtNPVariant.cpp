/*
 * Converts values between the browser's variants and Qt's. Both directions copy their text, so
 * neither side depends on the other's buffer afterwards.
 */
#include "QtNPVariant.h"

#include <cstring>
#include <limits>

namespace QtNPVariant {

QVariant toQt(const NPVariant& value)
{
    switch (value.type) {
    case NPVariantType_Bool:
        return QVariant(value.value.boolValue);
    case NPVariantType_Int32:
        return QVariant(int(value.value.intValue));
    case NPVariantType_Double:
        return QVariant(value.value.doubleValue);
    case NPVariantType_String:
        // The length is passed because a script string need not end in a zero.
        return QVariant(QString::fromUtf8(value.value.stringValue.UTF8Characters,
                                          qsizetype(value.value.stringValue.UTF8Length)));
    default:
        return QVariant();
    }
}

NPVariant toScript(const QVariant& value, const NPNetscapeFuncs* browser)
{
    NPVariant result;
    result.type = NPVariantType_Void;
    // Numbers and truth values pass this test and arrive as text: 12 becomes "12", with length 2.
    if (!value.isValid() || !value.canConvert<QString>())
        return result;
    const QByteArray text = value.toString().toUtf8();
    // If the browser has no memory, the result stays void.
    if (char* copy = browserString(text, browser)) {
        result.type = NPVariantType_String;
        result.value.stringValue.UTF8Characters = copy;
        result.value.stringValue.UTF8Length = uint32_t(text.size());
    }
    return result;
}

char* browserString(const QByteArray& text, const NPNetscapeFuncs* browser)
{
    // Keeps the size plus its terminator within 32 bits; the largest text accepted is 4294967294
    // bytes.
    if (text.size() >= std::numeric_limits<uint32_t>::max())
        return nullptr;
    auto* copy = static_cast<char*>(browser->memalloc(uint32_t(text.size() + 1)));
    // The extra byte copies the zero that ends the byte array.
    if (copy)
        std::memcpy(copy, text.constData(), size_t(text.size()) + 1);
    return copy;
}

} // namespace QtNPVariant
