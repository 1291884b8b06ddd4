// Params:
window.ShowAboutBox();
