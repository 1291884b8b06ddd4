' Params:
window.ShowAboutBox
