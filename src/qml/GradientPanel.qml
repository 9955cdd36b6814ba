import QtQuick

// The light vertical gradient behind rows, headers and the settings page's
// bands; a little darker while hovered.
Rectangle {
    property bool hovered: false

    gradient: Gradient {
        GradientStop { position: 0; color: "#ffffff" }
        GradientStop { position: 1; color: hovered ? "#e5e5e5" : "#f0f0f0" }
    }
}
