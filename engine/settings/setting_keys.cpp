/*
 * Reads and writes configuration items through typed keys: each call turns its key into the listed
 * name and hands that to the tree or to the typed readers of paramaccess.h. The key's type picks
 * the overload, and with it the kind of value and which default of the table entry applies; a site
 * default replaces only that fallback. Nothing is kept between calls, and the setters pass back
 * the tree's own result.
 */
#include "settings/setting_keys.h"

#include "settings/paramaccess.h"

int GetSetting(const ParamTree& tree, IntKey key)
{
    return GetIntParam(tree, key.Name(), key.Info().intDefault);
}

int GetSetting(const ParamTree& tree, IntKey key, int siteDefault)
{
    return GetIntParam(tree, key.Name(), siteDefault);
}

double GetSetting(const ParamTree& tree, DoubleKey key)
{
    return GetDoubleParam(tree, key.Name(), key.Info().doubleDefault);
}

double GetSetting(const ParamTree& tree, DoubleKey key, double siteDefault)
{
    return GetDoubleParam(tree, key.Name(), siteDefault);
}

std::string GetSetting(const ParamTree& tree, StrKey key)
{
    return GetStrParam(tree, key.Name(), key.Info().strDefault);
}

std::string GetSetting(const ParamTree& tree, StrKey key, const std::string& siteDefault)
{
    return GetStrParam(tree, key.Name(), siteDefault);
}

double GetSettingAsDouble(const ParamTree& tree, IntKey key, double siteDefault)
{
    return GetDoubleParam(tree, key.Name(), siteDefault);
}

template <SettingKind K>
const ParamItem* FindSetting(const ParamTree& tree, SettingKey<K> key)
{
    return tree.GetItem(key.Name());
}

template <SettingKind K>
ParamItem* FindSetting(ParamTree& tree, SettingKey<K> key)
{
    return tree.GetItem(key.Name());
}

bool SetSetting(ParamTree& tree, IntKey key, int value)
{
    return tree.SetItemIntValue(key.Name(), value);
}

bool SetSetting(ParamTree& tree, DoubleKey key, double value)
{
    return tree.SetItemDoubleValue(key.Name(), value);
}

bool SetSetting(ParamTree& tree, StrKey key, const std::string& value)
{
    return tree.SetItemStrValue(key.Name(), value);
}

bool SetSettingDouble(ParamTree& tree, StrKey key, double value)
{
    return tree.SetItemDoubleValue(key.Name(), value);
}

// The FindSetting bodies are visible only here, so callers elsewhere link against these six
// instances. A new SettingKind needs a const and a mutable line, or its calls fail to link.
template const ParamItem* FindSetting(const ParamTree&, IntKey);
template const ParamItem* FindSetting(const ParamTree&, DoubleKey);
template const ParamItem* FindSetting(const ParamTree&, StrKey);
template ParamItem* FindSetting(ParamTree&, IntKey);
template ParamItem* FindSetting(ParamTree&, DoubleKey);
template ParamItem* FindSetting(ParamTree&, StrKey);
