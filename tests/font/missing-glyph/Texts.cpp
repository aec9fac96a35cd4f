// Texts for the check that the build stops on a character the Song-style face cannot draw.
// A comment may say anything: ☃ is never drawn from here.
#include <QString>

const QString kDrawable = QStringLiteral("温度 ℃");
const QString kMissing = QStringLiteral("温度计 \U0001F321");
const char16_t kAlsoMissing = u'☃';
