// Params: form, obj
window.alert("Привет, " + form.Objects("Who").Text + "!");
