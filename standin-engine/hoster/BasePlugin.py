# Plain HTTP and HTTPS downloads: every link that no other hoster's
# __pattern__ matches.

__name__ = "BasePlugin"
__type__ = "hoster"
__pattern__ = r"^unmatchable$"
__version__ = "0.1"
__description__ = """Downloads a link as the server sends it"""


class BasePlugin(object):
    def process(self, pyfile):
        pyfile.download(pyfile.url)
