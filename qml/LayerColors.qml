import QtQuick 2.15

// The layer colour legend of the preview.
Rectangle {
    width: 200
    height: 300
    color: mainWnd.bodyColor

    readonly property var settingKeys: {
        var keys = ["geomode", "colormode", "speedFrom", "speedTo", "tempFrom", "tempTo"]
        for (var i = 0; i < 10; ++i)
            keys.push("pathcolor_" + i, "pathcheck_" + i)
        for (var j = 0; j < 4; ++j)
            keys.push("extrudercolor_" + j)
        return keys
    }

    function getSettingConfig() {
        var obj = {}
        for (var i = 0; i < settingKeys.length; ++i)
            obj[settingKeys[i]] = appConfig[settingKeys[i]]
        return obj
    }

    function formatParameters(key, value) {
        if (settingKeys.indexOf(key) < 0)
            return
        appConfig[key] = value
        paramControl.setLayerPrevMode(JSON.stringify(getSettingConfig()))
    }

    function resetLayerColors() {
        var reset = {
            "speedFrom": 10, "speedTo": 100, "tempFrom": 190, "tempTo": 280,
            "pathcolor_0": "#FF4522", "pathcolor_1": "#E91E63", "pathcolor_2": "#FF9800",
            "pathcolor_3": "#FFC107", "pathcolor_4": "#FFe838", "pathcolor_5": "#00BCD4",
            "pathcolor_6": "#03A9F4", "pathcolor_7": "#009688", "pathcolor_8": "#BC37A0",
            "pathcolor_9": "#8B008B", "extrudercolor_0": "#FF4522", "extrudercolor_1": "#03A9F4",
            "extrudercolor_2": "#EEE685", "extrudercolor_3": "#4F94CD"
        }
        for (var k in reset)
            appConfig[k] = reset[k]
        for (var i = 0; i < 10; ++i)
            appConfig["pathcheck_" + i] = true
        formatParameters("geomode", 0)
        formatParameters("colormode", 0)
    }
}
